// The size a tree is cut back to on the validation set.
//
// The history holds, for each number of expansions, the tree's fidelity on
// the tracking set. The plain cut takes the smallest size among the best. On
// a small tracking set one example moves an entry by several points, so that
// cut follows single examples: it keeps a large tree whose edge over a small
// one is one lucky example, or stops at a dip between two expansions that
// each gain. The smoothed cut takes the curve's running mean over two sizes
// on either side (fewer at the ends), and the smallest size whose mean comes
// within half an example of the tracking set's `examples` of the best mean.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"

namespace silvix {

// The smallest size with the largest entry (a later entry replaces only when
// strictly greater); 0 for an empty history.
int32_t best_history_size(const std::vector<double>& history);

// The smoothed cut; 0 for an empty history.
int32_t smoothed_history_size(const std::vector<double>& history, int32_t examples);

// The cut of validation_stop (set) on options.validation_stop_curve.
int32_t validation_cut_size(const std::vector<double>& history, int32_t examples, const InductionOptions& options);

}  // namespace silvix
