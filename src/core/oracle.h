// The oracle: the model whose classes the extracted tree is to agree with.
//
// An oracle maps one example of the loaded attribute set to a class index of
// that set. It is borrowed by the extraction for its duration and may be
// called from several threads when every caller holds its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace silvix {

struct Example;
struct AttributeSet;

// The class of an example according to the network or ensemble in force.
using Oracle = std::function<int32_t(const Example&, const AttributeSet&)>;

// Labels a block of examples in one call: classes[i] becomes the class of
// *examples[i] (the callee sizes `classes`). For oracles that are costly to
// call once per example, such as a model living in another runtime.
using BlockOracle = std::function<void(const std::vector<const Example*>& examples, const AttributeSet& attributes,
                                       std::vector<int32_t>& classes)>;

}  // namespace silvix
