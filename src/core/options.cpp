/*
 * Fills a default-constructed options record from the settings table and copies out of a record
 * the smaller ones that the split search and the sampler work from.
 */
#include "core/options.h"

#include <cmath>

#include "core/settings.h"

namespace silvix {

InductionOptions::InductionOptions() { apply_default_settings(*this); }

SearchSettings search_settings(const InductionOptions& options) {
  // Matched to SearchSettings by position, so the order must follow its declaration: beam_width
  // and mofn_max_conditions, both int32_t, would swap without a compile error.
  return {options.split_search,
          options.use_oracle,
          options.do_sampling,
          options.mofn_operators,
          options.split_evaluation,
          options.min_objects,
          options.min_sample,
          options.mofn_level,
          options.beam_width,
          options.mofn_max_conditions,
          options.mofn_one_per_attribute};
}

SamplingSettings sampling_settings(const InductionOptions& options) {
  return {options.estimation_method, options.kernel_width, options.perturbation, options.perturb_probability};
}

double kernel_width_square_root(double n) { return std::sqrt(n); }

double kernel_width_log(double n) { return std::log(n); }

KernelWidthFunction kernel_width_function(KernelWidth width) {
  return width == KERNEL_WIDTH_LOG ? kernel_width_log : kernel_width_square_root;
}

}  // namespace silvix
