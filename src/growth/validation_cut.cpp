/*
 * Picks how many expansions a tree keeps from its fidelity history, either at the highest single
 * entry or on a running mean that one lucky example sways less.
 */
#include "growth/validation_cut.h"

#include <algorithm>

namespace silvix {
namespace {

// Sizes on either side that the running mean spans.
constexpr size_t kSmoothingReach = 2;

}  // namespace

int32_t best_history_size(const std::vector<double>& history) {
  size_t best = 0;
  for (size_t i = 1; i < history.size(); ++i) {
    if (history[i] > history[best]) best = i;
  }
  return static_cast<int32_t>(best);
}

int32_t smoothed_history_size(const std::vector<double>& history, int32_t examples) {
  std::vector<double> smoothed(history.size());
  for (size_t i = 0; i < history.size(); ++i) {
    // Testing i first keeps the unsigned subtraction from wrapping. With six entries, entry 0
    // averages entries 0 to 2 and entry 5 averages 3 to 5.
    const size_t first = i >= kSmoothingReach ? i - kSmoothingReach : 0;
    const size_t last = std::min(history.size() - 1, i + kSmoothingReach);
    double sum = 0.0;
    for (size_t j = first; j <= last; ++j) sum += history[j];
    smoothed[i] = sum / static_cast<double>(last - first + 1);
  }
  if (smoothed.empty()) return 0;
  const double best = *std::max_element(smoothed.begin(), smoothed.end());
  const double margin = 0.5 / static_cast<double>(std::max(1, examples));
  // The entry with the best mean passes the test, so the scan ends inside the vector. With 50
  // examples the margin is 0.01, so 0.895 is accepted against 0.90.
  size_t size = 0;
  while (smoothed[size] < best - margin) ++size;
  return static_cast<int32_t>(size);
}

int32_t validation_cut_size(const std::vector<double>& history, int32_t examples, const InductionOptions& options) {
  return options.validation_stop_curve == VALIDATION_CURVE_SMOOTHED ? smoothed_history_size(history, examples)
                                                                    : best_history_size(history);
}

}  // namespace silvix
