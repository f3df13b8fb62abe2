// The oracle: the model whose classes the extracted tree is to agree with.
//
// An oracle maps one example of the loaded attribute set to a class index of
// that set. It is borrowed by the extraction for its duration and may be
// called from several threads when every caller holds its own copy.
#pragma once

#include <cstdint>
#include <functional>

namespace silvix {

struct Example;
struct AttributeSet;

// The class of an example according to the network or ensemble in force.
using Oracle = std::function<int32_t(const Example&, const AttributeSet&)>;

}  // namespace silvix
