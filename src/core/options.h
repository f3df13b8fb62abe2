// The induction options record: every setting that steers tree extraction.
//
// The user's settings live in the run context, at their defaults from start-up
// on and changed only by the setting commands and the registered variables.
// Each extraction command builds its own record from them, with its variant's
// fields set, and hands it to the induction by const reference; the user's
// record is never overwritten for a run. The oracle is no setting: it travels
// beside the record (core/oracle.h). The defaults of the settings and how
// each is read, checked, shown and reported are declared once, in the settings
// table (core/settings.h); a default-constructed record holds those defaults.
//
// Choices are enumerations and switches are bool. Two flags that the console
// exposes as integer variables ("validation_stop", "print_distributions") stay
// 32-bit integers, so that they show the value they were given; any value but
// 0 turns them on.
#pragma once

#include <cstdint>
#include <vector>

namespace silvix {

// Growth order. Trees are always grown best-first; depth first is only the
// value of a record no extraction has set up.
enum ExpansionMethod : int32_t {
  EXPANSION_DEPTH_FIRST = 0,
  EXPANSION_BEST_FIRST = 1,
};

// How a node's test is chosen: the best ordinary split, or the m-of-n beam
// search. Lookahead is a name of the report only; no command selects it.
enum SplitSearch : int32_t {
  SEARCH_GREEDY = 0,
  SEARCH_BEAM = 1,
  SEARCH_LOOKAHEAD = 2,
};

enum SplitEvaluation : int32_t {
  EVALUATE_GAIN = 0,
  EVALUATE_GAIN_RATIO = 1,
  EVALUATE_ORT = 2,
};

// The distributions that sampling draws from.
enum DistributionType : int32_t {
  DISTRIBUTIONS_LOCAL = 0,
  DISTRIBUTIONS_GLOBAL = 1,
};

// Density estimation for real attributes.
enum EstimationMethod : int32_t {
  ESTIMATION_KERNEL = 0,
  ESTIMATION_GAUSSIAN = 1,
  ESTIMATION_UNIFORM = 2,
};

// Kernel width as a function of the sample size.
enum KernelWidth : int32_t {
  KERNEL_WIDTH_SQUARE_ROOT = 0,
  KERNEL_WIDTH_LOG = 1,
};

// A missing nominal or boolean value: spread over every branch of a test in
// proportion, or one more value of its attribute, named "?".
enum MissingValues : int32_t {
  MISSING_FRACTIONAL = 0,
  MISSING_AS_VALUE = 1,
};

// What tree_size_limit and max_leaf_nodes count: the tree as grown (every
// expansion), or the tree as simplified after growth, growth going on until
// the simplified tree has the size asked for.
enum SizeLimits : int32_t {
  SIZE_LIMITS_GROWN = 0,
  SIZE_LIMITS_SIMPLIFIED = 1,
};

// Where validation_stop cuts the tree back: at the best entry of the
// validation curve, or at the best size of the curve smoothed over
// neighbouring sizes.
enum ValidationStopCurve : int32_t {
  VALIDATION_CURVE_PLAIN = 0,
  VALIDATION_CURVE_SMOOTHED = 1,
};

enum TuningMethod : int32_t {
  TUNING_NONE = 0,
  // Grow one tree per setting of the tuning grid, as it stands and cut back
  // to its best validation size, and keep the most faithful on validation.
  TUNING_VALIDATION = 1,
};

// How the tree's listing, rules and drawing write numbers and m-of-n tests:
// the classic formats, or the legible ones (tree/number_text.h).
enum TreeTextStyle : int32_t {
  TREE_TEXT_CLASSIC = 0,
  TREE_TEXT_LEGIBLE = 1,
};

using KernelWidthFunction = double (*)(double);
double kernel_width_square_root(double n);
double kernel_width_log(double n);
// The function a kernel width setting stands for.
KernelWidthFunction kernel_width_function(KernelWidth width);

// The ways the m-of-n beam search may grow a test, in table order.
enum MofNOperatorKind : int32_t {
  MOFN_ADD_CONDITION_KEEP_M = 0,
  MOFN_ADD_CONDITION_RAISE_M = 1,
};

struct InductionOptions {
  // Every setting at its default from the settings table.
  InductionOptions();

  // Set by each extraction for its variant.
  ExpansionMethod expansion_method;
  SplitSearch split_search;
  // Class labels come from the oracle.
  bool use_oracle;
  // Generate extra examples at the nodes.
  bool do_sampling;
  // Apply the sampled-class stopping test.
  bool stop_test;
  // The m-of-n search operators (their count is the vector's size).
  std::vector<MofNOperatorKind> mofn_operators = {MOFN_ADD_CONDITION_KEEP_M,
                                                  MOFN_ADD_CONDITION_RAISE_M};
  // Derived from min_estimation_fraction at the start of an extraction.
  int32_t min_estimation_count = 0;

  // The user's settings; see the settings table for each one's meaning.
  SplitEvaluation split_evaluation;
  int32_t stop_depth;
  int32_t tree_size_limit;
  float min_objects;
  float patience_threshold;
  int32_t patience_counter;
  int32_t min_sample;
  DistributionType distribution_type;
  float min_estimation_fraction;
  float distribution_alpha;
  EstimationMethod estimation_method;
  KernelWidth kernel_width;
  int32_t print_distributions;
  float stop_z;
  float stop_epsilon;
  int32_t validation_stop;
  float mofn_level;
  int32_t beam_width;
  bool perturbation;
  float perturb_probability;
  MissingValues missing_values;
  TuningMethod tuning;
  int32_t worker_threads;
  // The most conditions of one m-of-n test (0: no bound); an interval
  // a < x <= b on one real attribute counts as one.
  int32_t mofn_max_conditions;
  // At most one condition per attribute in one m-of-n test (an interval on a
  // real attribute being one).
  bool mofn_one_per_attribute;
  // The most leaves of the tree (0: no bound).
  int32_t max_leaf_nodes;
  SizeLimits size_limits;
  ValidationStopCurve validation_stop_curve;
  TreeTextStyle tree_text;
  // Each node draws from a random stream of its own, derived from the seed
  // and its path, so that a node's samples and test do not depend on the
  // order of expansion; a node's children are then sampled, labelled and
  // searched together.
  bool independent_nodes;
};

// What drawing samples reads of the options: the sampler is handed these
// alone.
struct SamplingSettings {
  EstimationMethod estimation_method = ESTIMATION_KERNEL;
  KernelWidth kernel_width = KERNEL_WIDTH_SQUARE_ROOT;
  // Move plain draws towards an example that reaches the node, keeping each
  // free value drawn with perturb_probability.
  bool perturbation = false;
  float perturb_probability = 0.3f;
};

SamplingSettings sampling_settings(const InductionOptions& options);

// What the split search reads of the options: the search is handed these
// alone, each field as in InductionOptions; made by search_settings, which
// takes the defaults from the options.
struct SearchSettings {
  SplitSearch split_search{};
  bool use_oracle = false;
  bool do_sampling = false;
  std::vector<MofNOperatorKind> mofn_operators;
  SplitEvaluation split_evaluation{};
  float min_objects = 0.0f;
  int32_t min_sample = 0;
  float mofn_level = 0.0f;
  int32_t beam_width = 0;
  int32_t mofn_max_conditions = 0;
  bool mofn_one_per_attribute = false;
};

SearchSettings search_settings(const InductionOptions& options);

}  // namespace silvix
