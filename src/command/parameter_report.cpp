/*
 * Prints the induction options as a titled block of label and value lines, turning stored codes
 * into words. Settings that depend on a choice appear only while that choice is in force, so the
 * number of lines varies with the options. The options are only read.
 */
#include "command/parameter_report.h"

#include "induction/expansion.h"

namespace silvix {

namespace {

// The label is padded to 40 characters so that the colons line up; a longer label would push its
// own colon to the right.
void print_word(std::FILE* out, const char* label, const char* value) {
  std::fprintf(out, "\t%-40s: %s\n", label, value);
}

void print_integer(std::FILE* out, const char* label, int32_t value) {
  std::fprintf(out, "\t%-40s: %d\n", label, value);
}

void print_real(std::FILE* out, const char* label, float value) {
  std::fprintf(out, "\t%-40s: %f\n", label, static_cast<double>(value));
}

// The name of an enumeration value, "unknown" outside the list.
template <size_t N>
const char* choice_name(int32_t value, const char* const (&names)[N]) {
  // N comes from the array itself, so adding a name widens the accepted range. With the three
  // search names, code 2 gives "lookahead" and code 3 gives "unknown" instead of reading past the
  // end.
  if (value < 0 || value >= static_cast<int32_t>(N)) return "unknown";
  return names[value];
}

}  // namespace

void print_parameters(std::FILE* out, const char* title, const InductionOptions& options) {
  // Each list is indexed by the option's stored code, so the names must stay in code order; the
  // tests on 0 and 1 below rely on the same numbering.
  static constexpr const char* kExpansion[] = {"depth first", "best first"};
  static constexpr const char* kSearch[] = {"greedy", "beam", "lookahead"};
  static constexpr const char* kEvaluation[] = {"gain", "gain ratio", "ORT"};
  static constexpr const char* kEstimation[] = {"kernel", "gaussian", "uniform"};
  static constexpr const char* kDistributions[] = {"local", "global"};

  std::fprintf(out, "%s:\n", title);
  print_word(out, "expansion method", choice_name(options.expansion_method, kExpansion));
  if (options.expansion_method == 0) {
    print_integer(out, "stop depth", options.stop_depth);
  } else if (options.expansion_method == 1) {
    print_integer(out, "tree size limit", options.tree_size_limit);
    print_real(out, "patience threshold", options.patience_threshold);
    print_integer(out, "patience counter", options.patience_counter);
  }
  print_word(out, "split search method", choice_name(options.split_search, kSearch));
  if (options.split_search == 1) {
    print_integer(out, "beam width", options.beam_width);
    print_real(out, "mofn significance level", options.mofn_level);
  }
  print_word(out, "split evaluation method", choice_name(options.split_evaluation, kEvaluation));
  print_word(out, "use oracle", options.use_oracle ? "yes" : "no");
  if (options.do_sampling) {
    print_word(out, "use sampling", "yes");
    print_integer(out, "minimum sample", options.min_sample);
    print_word(out, "density estimation method",
               choice_name(options.estimation_method, kEstimation));
    print_word(out, "estimated distributions",
               choice_name(options.distribution_type, kDistributions));
    // Code 0 is "local"; with global distributions these two settings are left out.
    if (options.distribution_type == 0) {
      print_real(out, "minimum estimation fraction", options.min_estimation_fraction);
      print_real(out, "local distribution significance level", options.distribution_alpha);
    }
  } else {
    print_word(out, "sampling used", "no");
  }
  if (options.perturbation == 1) {
    print_word(out, "perturbation", "on");
    print_real(out, "perturb probability", options.perturb_probability);
  }
  // The cap is a constant, not a user setting, and is shown only when sampling and the stop test
  // are both on and purity_case_count_capped holds for these options.
  if (options.do_sampling && options.stop_test && purity_case_count_capped(options)) {
    print_integer(out, "purity test sample cap", kPurityCaseLimit);
  }
  print_real(out, "minimum objects", options.min_objects);
  std::fprintf(out, "\n");
}

}  // namespace silvix
