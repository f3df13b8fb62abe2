// The events of sampling, for whoever watches an extraction.
//
// A SamplingObserver is told, at the moment each happens, of the attribute
// distributions being shown and of a sample that strays from the node it was
// drawn for (just before that ends the run). The base observer ignores every
// event; a front end derives from it to print, record or forward them. The
// records handed to an event are borrowed for the call only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// One test on a walk down the tree and the branch taken at it.
struct BranchStep {
  const Split* split = nullptr;
  int32_t branch = 0;
};

// A sample that does not reach its node: the constraints it was drawn under,
// the sample, the branches it took from the root, and the true path to the
// node (`path_complete` false when the node could not be found below the
// root, `path` then holding the steps up to where the search failed).
struct StraySample {
  const AttributeSet& attributes;
  const ConstraintTable& constraints;
  const Example& example;
  std::vector<BranchStep> trace;
  std::vector<BranchStep> path;
  bool path_complete = true;
};

class SamplingObserver {
 public:
  virtual ~SamplingObserver() = default;
  // The global distributions of the attributes are to be shown.
  virtual void attribute_distributions(const AttributeSet& /*attributes*/, EstimationMethod /*estimation_method*/) {}
  // A sample strayed; the run ends right after the call.
  virtual void stray_sample(const StraySample& /*stray*/) {}
};

}  // namespace silvix
