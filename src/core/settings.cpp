/*
 * Declares each setting of the options record once, as a row that binds a name to a field, a
 * default, its checks and its messages. The table is built on first use and then shared read-only.
 * Constructing an options record walks it to fill the fields, while the lookups and checks below
 * take a row and answer from it. Numeric rows reach their field through a member pointer; choice
 * rows go through a pair of generated functions, since their fields are enumerations of different
 * types or bool. The small predicates ahead of the table are what rows refer to for report
 * conditions and value ranges.
 */
#include "core/settings.h"

#include <type_traits>

namespace silvix {

namespace {

// Instantiated once per choice field, with the member pointer as template argument. Every instance
// has the same signature, whatever the field's type, so rows for a bool and for an enumeration can
// store their reader in the same member. A bool reads as 0 or 1, an enumeration as its underlying
// number.
template <auto Member>
int32_t code_of(const InductionOptions& options) {
  return static_cast<int32_t>(options.*Member);
}

// The counterpart of code_of: store_code on a member and code_of on the same member must be named
// together in a row, or the setting would be written to one field and read from another. The
// reference that decltype yields for a member expression has to be stripped before the type can be
// the target of the cast.
template <auto Member>
void store_code(InductionOptions& options, int32_t code) {
  using Field = std::remove_cvref_t<decltype(options.*Member)>;
  // No check is made here. The enumerations have int32_t as their underlying type, so a code that
  // names no enumerator is stored as it is, while a bool turns every code but 0 into true. Callers
  // must pass a code of the row.
  options.*Member = static_cast<Field>(code);
}

// Conditions that rows name in `reported`. They look at the whole record, because whether a
// setting matters often depends on another field: stop_depth goes with depth-first growth, and
// tree_size_limit and the two patience settings with best-first growth. They see the record they
// are given, so the answer follows the fields an extraction has set there and not only the user's
// settings.
bool depth_first(const InductionOptions& o) { return o.expansion_method == EXPANSION_DEPTH_FIRST; }
bool best_first(const InductionOptions& o) { return o.expansion_method == EXPANSION_BEST_FIRST; }
bool beam_search(const InductionOptions& o) { return o.split_search == SEARCH_BEAM; }
bool sampling(const InductionOptions& o) { return o.do_sampling; }
// Narrower than sampling(): min_estimation_fraction and distribution_alpha concern local
// distributions only. With sampling on and global distributions chosen, min_sample still meets its
// condition while these two do not.
bool local_sampling(const InductionOptions& o) {
  return o.do_sampling && o.distribution_type == DISTRIBUTIONS_LOCAL;
}
// From here on the conditions hold only when a setting has been moved from its default, so a
// record at its defaults meets none of them. A setting added later can follow the same pattern to
// leave the report of an unchanged configuration as it was.
bool perturbing(const InductionOptions& o) { return o.perturbation; }
bool missing_as_values(const InductionOptions& o) { return o.missing_values == MISSING_AS_VALUE; }

// Needs both the beam search and a real bound, as 0 means no bound. With mofn_max_conditions 3 it
// holds under SEARCH_BEAM but not under SEARCH_GREEDY, and with 0 it holds under neither.
bool bounding_conditions(const InductionOptions& o) { return o.split_search == SEARCH_BEAM && o.mofn_max_conditions > 0; }
bool one_per_attribute(const InductionOptions& o) { return o.split_search == SEARCH_BEAM && o.mofn_one_per_attribute; }
// Unlike the two bounds on m-of-n tests above, this one does not look at the search method, since
// a limit on leaves applies to a greedy tree as well.
bool bounding_leaves(const InductionOptions& o) { return o.max_leaf_nodes > 0; }
bool simplified_sizes(const InductionOptions& o) { return o.size_limits == SIZE_LIMITS_SIMPLIFIED; }
bool nodes_independent(const InductionOptions& o) { return o.independent_nodes; }

// Range checks that rows name in `accepts`. They take a double so that one signature serves
// integer and real settings; every 32-bit integer is exact in a double, so nothing is lost for the
// integer ones. Each is written as what must hold, and a comparison with a NaN is false, so a NaN
// is turned down by all four.
bool at_least_0(double x) { return x >= 0.0; }
bool at_least_1(double x) { return x >= 1.0; }
// Both ends belong to the range: a probability or share of exactly 0 or 1 is accepted.
bool from_0_to_1(double x) { return x >= 0.0 && x <= 1.0; }
// Both ends are excluded, so 0.25 passes while 0 and 0.5 are turned down. Only stop_epsilon uses
// it.
bool above_0_below_half(double x) { return x > 0.0 && x < 0.5; }

// What a row must name depends on its kind: an integer row int_field and default_code, a real row
// real_field and default_real, a choice row get_code, set_code and default_code. Access decides
// the rest. Rows of SETTING_COMMAND carry the texts for unreadable and refused input, with
// keywords for a choice or a range check for a number. Rows of SETTING_VARIABLE have no range
// check, and rows of SETTING_EXTRACTION have no input texts at all. In choice rows `refused` holds
// a %s for the offending word; in numeric rows it is plain text.
std::vector<Setting> make_table() {
  // Row order has effects. Variables are searched from the last row back, so the abbreviation "pa"
  // finds patience_counter before patience_threshold, and an empty name gives mofn_level, the last
  // SETTING_VARIABLE row; a variable added below it would take that place. Within a row the
  // designated members must follow the order in which Setting declares them, or the code does not
  // compile. Where value_names is given, each name stands at the position of its code, so
  // renumbering an enumeration means reordering its names too.
  return {
      {.name = "expansion_method",
       .kind = SETTING_CHOICE,
       .access = SETTING_EXTRACTION,
       .get_code = code_of<&InductionOptions::expansion_method>,
       .set_code = store_code<&InductionOptions::expansion_method>,
       .default_code = EXPANSION_DEPTH_FIRST,
       .report_label = "expansion method",
       .value_names = {"depth first", "best first"},
       .help = "growth order; every extraction grows best first"},
      {.name = "stop_depth",
       .kind = SETTING_INT,
       .access = SETTING_VARIABLE,
       .int_field = &InductionOptions::stop_depth,
       .default_code = 10000,
       .report_label = "stop depth",
       .reported = depth_first,
       .help = "depth limit of depth-first growth (shown and reported only)"},
      {.name = "tree_size_limit",
       .kind = SETTING_INT,
       .access = SETTING_VARIABLE,
       .int_field = &InductionOptions::tree_size_limit,
       .default_code = 100,
       .report_label = "tree size limit",
       .reported = best_first,
       .help = "most internal nodes grown"},
      {.name = "patience_threshold",
       .kind = SETTING_REAL,
       .access = SETTING_VARIABLE,
       .real_field = &InductionOptions::patience_threshold,
       .default_real = 0.0f,
       .report_label = "patience threshold",
       .reported = best_first,
       .help = "smallest gain in training fidelity that counts as progress; 0 turns patience off"},
      {.name = "patience_counter",
       .kind = SETTING_INT,
       .access = SETTING_VARIABLE,
       .int_field = &InductionOptions::patience_counter,
       .default_code = 1,
       .report_label = "patience counter",
       .reported = best_first,
       .help = "expansions in a row without progress that stop growth"},
      {.name = "validation_stop",
       .kind = SETTING_INT,
       .access = SETTING_VARIABLE,
       .int_field = &InductionOptions::validation_stop,
       .default_code = 0,
       .help = "not 0: cut the tree back to its best size on the validation examples"},
      {.name = "stop_z",
       .kind = SETTING_REAL,
       .access = SETTING_VARIABLE,
       .real_field = &InductionOptions::stop_z,
       .default_real = 2.32f,
       .help = "z value of the sampled purity test"},
      {.name = "print_distributions",
       .kind = SETTING_INT,
       .access = SETTING_VARIABLE,
       .int_field = &InductionOptions::print_distributions,
       .default_code = 0,
       .help = "not 0: print the attribute distributions before each extraction"},
      {.name = "split_search",
       .kind = SETTING_CHOICE,
       .access = SETTING_EXTRACTION,
       .get_code = code_of<&InductionOptions::split_search>,
       .set_code = store_code<&InductionOptions::split_search>,
       .default_code = SEARCH_GREEDY,
       .report_label = "split search method",
       .value_names = {"greedy", "beam", "lookahead"},
       .help = "test search; lo_mofn searches greedily, the other extractions by beam"},
      {.name = "beam_width",
       .kind = SETTING_INT,
       .access = SETTING_COMMAND,
       .int_field = &InductionOptions::beam_width,
       .default_code = 2,
       .accepts = at_least_1,
       .unreadable = "unable to read value for beam_width",
       .refused = "beam_width must be at least 1",
       .within_bound = [](double x) { return x <= kMostBeamWidth; },
       .beyond_bound = "beam_width must be at most 1000",
       .report_label = "beam width",
       .reported = beam_search,
       .help = "beam width of the m-of-n search, from 1 to 1000"},
      {.name = "mofn_level",
       .kind = SETTING_REAL,
       .access = SETTING_VARIABLE,
       .real_field = &InductionOptions::mofn_level,
       .default_real = 0.05f,
       .report_label = "mofn significance level",
       .reported = beam_search,
       .help = "significance level of the m-of-n search"},
      {.name = "split_method",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::split_evaluation>,
       .set_code = store_code<&InductionOptions::split_evaluation>,
       .default_code = EVALUATE_GAIN,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"gain", EVALUATE_GAIN},
                    {"gain_ratio", EVALUATE_GAIN_RATIO},
                    {"ratio", EVALUATE_GAIN_RATIO},
                    {"ORT", EVALUATE_ORT}},
       .unreadable = "method type not specified in set_split_method",
       .unreadable_fatal = true,
       .refused = "%s is not a valid split method",
       .refused_fatal = true,
       .report_label = "split evaluation method",
       .value_names = {"gain", "gain ratio", "ORT"},
       .help = "split evaluation"},
      {.name = "use_oracle",
       .kind = SETTING_CHOICE,
       .access = SETTING_EXTRACTION,
       .get_code = code_of<&InductionOptions::use_oracle>,
       .set_code = store_code<&InductionOptions::use_oracle>,
       .default_code = 0,
       .report_label = "use oracle",
       .value_names = {"no", "yes"},
       .help = "class labels come from the oracle"},
      {.name = "do_sampling",
       .kind = SETTING_CHOICE,
       .access = SETTING_EXTRACTION,
       .get_code = code_of<&InductionOptions::do_sampling>,
       .set_code = store_code<&InductionOptions::do_sampling>,
       .default_code = 0,
       .report_label = "use sampling",
       .report_label_when_off = "sampling used",
       .value_names = {"no", "yes"},
       .help = "draw extra examples at the nodes"},
      {.name = "min_sample",
       .kind = SETTING_INT,
       .access = SETTING_COMMAND,
       .int_field = &InductionOptions::min_sample,
       .default_code = 1000,
       .accepts = at_least_0,
       .unreadable = "unable to read value for min_sample",
       .refused = "min_sample must be at least 0",
       .report_label = "minimum sample",
       .reported = sampling,
       .help = "cases to have at a node, samples included, at least 0"},
      {.name = "estimation_method",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::estimation_method>,
       .set_code = store_code<&InductionOptions::estimation_method>,
       .default_code = ESTIMATION_KERNEL,
       .keywords = {{"kernel", ESTIMATION_KERNEL},
                    {"gaussian", ESTIMATION_GAUSSIAN},
                    {"uniform", ESTIMATION_UNIFORM}},
       .unreadable = "unable to read name of estimation method",
       .refused = "%s is not a valid estimation method",
       .refused_fatal = true,
       .report_label = "density estimation method",
       .value_names = {"kernel", "gaussian", "uniform"},
       .reported = sampling,
       .help = "density estimation for real attributes"},
      {.name = "distribution_type",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::distribution_type>,
       .set_code = store_code<&InductionOptions::distribution_type>,
       .default_code = DISTRIBUTIONS_LOCAL,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"local", DISTRIBUTIONS_LOCAL}, {"global", DISTRIBUTIONS_GLOBAL}},
       .unreadable = "type not specified in set_distribution_type",
       .unreadable_fatal = true,
       .refused = "%s is not a valid distribution type",
       .refused_fatal = true,
       .report_label = "estimated distributions",
       .value_names = {"local", "global"},
       .reported = sampling,
       .help = "distributions that sampling draws from"},
      {.name = "min_estimation_fraction",
       .kind = SETTING_REAL,
       .access = SETTING_COMMAND,
       .real_field = &InductionOptions::min_estimation_fraction,
       .default_real = 0.0f,
       .accepts = from_0_to_1,
       .unreadable = "unable to read value for min_estimation_fraction",
       .unreadable_fatal = true,
       .refused = "min_estimation_fraction must be between 0.0 and 1.0",
       .refused_fatal = true,
       .report_label = "minimum estimation fraction",
       .reported = local_sampling,
       .help = "share of the training examples a node needs for local estimation, 0 to 1"},
      {.name = "distribution_alpha",
       .kind = SETTING_REAL,
       .access = SETTING_COMMAND,
       .real_field = &InductionOptions::distribution_alpha,
       .default_real = 0.1f,
       .accepts = from_0_to_1,
       .unreadable = "unable to read value for distribution_alpha",
       .refused = "distribution_alpha must be in [0, 1]",
       .report_label = "local distribution significance level",
       .reported = local_sampling,
       .help = "significance level of local distributions, 0 to 1"},
      {.name = "perturbation",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::perturbation>,
       .set_code = store_code<&InductionOptions::perturbation>,
       .default_code = 0,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"off", 0}, {"on", 1}},
       .unreadable = "perturbation setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid perturbation setting",
       .refused_fatal = true,
       .report_label = "perturbation",
       .value_names = {"off", "on"},
       .reported = perturbing,
       .help = "samples start from a training example that reaches the node"},
      {.name = "perturb_probability",
       .kind = SETTING_REAL,
       .access = SETTING_COMMAND,
       .real_field = &InductionOptions::perturb_probability,
       .default_real = 0.3f,
       .accepts = from_0_to_1,
       .unreadable = "unable to read value for perturb_probability",
       .refused = "perturb_probability must be in [0, 1]",
       .report_label = "perturb probability",
       .reported = perturbing,
       .help = "with perturbation: chance that a free attribute keeps its drawn value, 0 to 1"},
      // Its name keeps every earlier abbreviation: "mi" still selects min_estimation_fraction.
      {.name = "missing_values",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::missing_values>,
       .set_code = store_code<&InductionOptions::missing_values>,
       .default_code = MISSING_FRACTIONAL,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"fractional", MISSING_FRACTIONAL}, {"value", MISSING_AS_VALUE}},
       .unreadable = "missing_values setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid missing_values setting",
       .refused_fatal = true,
       .report_label = "missing values",
       .value_names = {"fractional", "value"},
       .reported = missing_as_values,
       .help = "value: a missing nominal or boolean value is one more value, \"?\""},
      {.name = "min_objects",
       .kind = SETTING_REAL,
       .access = SETTING_COMMAND,
       .real_field = &InductionOptions::min_objects,
       .default_real = 2.0f,
       .accepts = at_least_0,
       .unreadable = "unable to read value for min_objects",
       .refused = "min_objects must be at least 0.0",
       .report_label = "minimum objects",
       .help = "least case weight of a split's branches, at least 0"},
      {.name = "stop_epsilon",
       .kind = SETTING_REAL,
       .access = SETTING_COMMAND,
       .real_field = &InductionOptions::stop_epsilon,
       .default_real = 0.01f,
       .accepts = above_0_below_half,
       .unreadable = "unable to read value for stop_epsilon",
       .unreadable_fatal = true,
       .refused = "stop_epsilon must be > 0.0 and < 0.5",
       .refused_fatal = true,
       .help = "epsilon of the sampled purity test, above 0 and below 0.5"},
      {.name = "kernel_width",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::kernel_width>,
       .set_code = store_code<&InductionOptions::kernel_width>,
       .default_code = KERNEL_WIDTH_SQUARE_ROOT,
       .keywords = {{"log", KERNEL_WIDTH_LOG}, {"sqrt", KERNEL_WIDTH_SQUARE_ROOT}},
       .unreadable = "unable to read name of kernel_width function",
       .refused = "%s is not a valid kernel_width function",
       .refused_fatal = true,
       .help = "kernel width as a function of the sample size"},
      {.name = "stop_test",
       .kind = SETTING_CHOICE,
       .access = SETTING_EXTRACTION,
       .get_code = code_of<&InductionOptions::stop_test>,
       .set_code = store_code<&InductionOptions::stop_test>,
       .default_code = 0,
       .help = "apply the sampled purity test"},
      {.name = "tuning",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::tuning>,
       .set_code = store_code<&InductionOptions::tuning>,
       .default_code = TUNING_NONE,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"none", TUNING_NONE}, {"validation", TUNING_VALIDATION}},
       .unreadable = "tuning method not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid tuning method",
       .refused_fatal = true,
       .help = "validation: grow the grid, each tree also cut back, keep the most faithful"},
      {.name = "worker_threads",
       .kind = SETTING_INT,
       .access = SETTING_COMMAND,
       .int_field = &InductionOptions::worker_threads,
       .default_code = 0,
       .accepts = at_least_0,
       .unreadable = "unable to read value for worker_threads",
       .refused = "worker_threads must be at least 0",
       .help = "threads of an extraction (tuning candidates, labelling, counting), 0 one per core"},
      {.name = "mofn_max_conditions",
       .kind = SETTING_INT,
       .access = SETTING_COMMAND,
       .int_field = &InductionOptions::mofn_max_conditions,
       .default_code = 0,
       .accepts = at_least_0,
       .unreadable = "unable to read value for mofn_max_conditions",
       .refused = "mofn_max_conditions must be at least 0",
       .report_label = "most conditions of an m-of-n test",
       .reported = bounding_conditions,
       .help = "most conditions of one m-of-n test (an interval a < x <= b is one), 0 no bound"},
      {.name = "mofn_one_per_attribute",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::mofn_one_per_attribute>,
       .set_code = store_code<&InductionOptions::mofn_one_per_attribute>,
       .default_code = 0,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"off", 0}, {"on", 1}},
       .unreadable = "mofn_one_per_attribute setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid mofn_one_per_attribute setting",
       .refused_fatal = true,
       .report_label = "one condition per attribute",
       .value_names = {"off", "on"},
       .reported = one_per_attribute,
       .help = "on: an m-of-n test holds at most one condition per attribute (an interval a < x <= b is one)"},
      {.name = "max_leaf_nodes",
       .kind = SETTING_INT,
       .access = SETTING_COMMAND,
       .int_field = &InductionOptions::max_leaf_nodes,
       .default_code = 0,
       .accepts = at_least_0,
       .unreadable = "unable to read value for max_leaf_nodes",
       .refused = "max_leaf_nodes must be at least 0",
       .report_label = "most leaves",
       .reported = bounding_leaves,
       .help = "most leaves of the tree, 0 no bound"},
      {.name = "size_limits",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::size_limits>,
       .set_code = store_code<&InductionOptions::size_limits>,
       .default_code = SIZE_LIMITS_GROWN,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"grown", SIZE_LIMITS_GROWN}, {"simplified", SIZE_LIMITS_SIMPLIFIED}},
       .unreadable = "size_limits setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid size_limits setting",
       .refused_fatal = true,
       .report_label = "size limits count",
       .value_names = {"grown tree", "simplified tree"},
       .reported = simplified_sizes,
       .help = "simplified: tree_size_limit and max_leaf_nodes count the tree as simplified after growth"},
      // After validation_stop in the menu's order: its abbreviations still select it.
      {.name = "validation_stop_curve",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::validation_stop_curve>,
       .set_code = store_code<&InductionOptions::validation_stop_curve>,
       .default_code = VALIDATION_CURVE_PLAIN,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"plain", VALIDATION_CURVE_PLAIN}, {"smoothed", VALIDATION_CURVE_SMOOTHED}},
       .unreadable = "validation_stop_curve setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid validation_stop_curve setting",
       .refused_fatal = true,
       .help = "smoothed: validation_stop cuts at the best size of the validation curve smoothed over "
               "neighbouring sizes"},
      // After tree_size_limit in the menu's order: "t" and "tree" still select it.
      {.name = "tree_text",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::tree_text>,
       .set_code = store_code<&InductionOptions::tree_text>,
       .default_code = TREE_TEXT_CLASSIC,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"classic", TREE_TEXT_CLASSIC}, {"legible", TREE_TEXT_LEGIBLE}},
       .unreadable = "tree_text setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid tree_text setting",
       .refused_fatal = true,
       .help = "legible: the tree printed with the shortest numbers that read back, whole counts, "
               "\"at least m of {...}\" and a legend"},
      // No earlier entry of the menu starts with "i".
      {.name = "independent_nodes",
       .kind = SETTING_CHOICE,
       .access = SETTING_COMMAND,
       .get_code = code_of<&InductionOptions::independent_nodes>,
       .set_code = store_code<&InductionOptions::independent_nodes>,
       .default_code = 0,
       .style = ARGUMENT_BY_LINE,
       .keywords = {{"off", 0}, {"on", 1}},
       .unreadable = "independent_nodes setting not specified",
       .unreadable_fatal = true,
       .refused = "%s is not a valid independent_nodes setting",
       .refused_fatal = true,
       .report_label = "independent nodes",
       .value_names = {"off", "on"},
       .reported = nodes_independent,
       .help = "on: each node draws from a random stream of its own (seed and path), so a node's children are "
               "sampled, labelled and searched together, on every thread"},
  };
}

}  // namespace

// The returned reference and the addresses of the rows stay valid until the static is destroyed at
// program exit, and the vector is const, so callers may keep a pointer to a row and threads may
// read the table together.
const std::vector<Setting>& settings_table() {
  // Built at the first call, so an options record constructed during static initialisation in
  // another source file still finds the table ready; the language makes concurrent first calls
  // wait for one construction. make_table must not default-construct an InductionOptions, because
  // that constructor comes back here while the table is still being built.
  static const std::vector<Setting> table = make_table();
  return table;
}

// Exact match only, with case counting: "beam_width" finds its row, while "beam" and "Beam_Width"
// give nullptr. Abbreviations are not resolved here, and callers must test the result before using
// it.
const Setting* find_setting(const std::string& name) {
  for (const Setting& setting : settings_table()) {
    if (name == setting.name) return &setting;
  }
  return nullptr;
}

// The constructor of InductionOptions relies on this loop: the fields without an initialiser in
// the class hold indeterminate values until their row is applied, so a new field needs either a
// row or an initialiser. The two fields that have no row, mofn_operators and min_estimation_count,
// are left as they are, so calling this on a used record does not reset them. Defaults are stored
// without going through the row's range check.
void apply_default_settings(InductionOptions& options) {
  for (const Setting& setting : settings_table()) {
    // There is no default case: a new setting kind needs its own case here, or the fields of its
    // rows would stay unset.
    switch (setting.kind) {
      case SETTING_INT:
        // The member access binds tighter than the pointer-to-member operator, so this reads as
        // options.*(setting.int_field).
        options.*setting.int_field = setting.default_code;
        break;
      case SETTING_REAL:
        options.*setting.real_field = setting.default_real;
        break;
      case SETTING_CHOICE:
        // Goes through the row's function because the field may be a bool or one of several
        // enumerations, which no single member pointer type could name.
        setting.set_code(options, setting.default_code);
        break;
    }
  }
}

// For choice rows only. Integer and real rows name no get_code, so their values have to be read
// through int_field or real_field instead.
int32_t setting_code(const Setting& setting, const InductionOptions& options) {
  return setting.get_code(options);
}

// The first keyword with the code wins, which makes the order in a row matter where two words
// share one: EVALUATE_GAIN_RATIO comes back as "gain_ratio", since "ratio" is listed after it.
const char* setting_keyword(const Setting& setting, int32_t code) {
  for (const SettingKeyword& keyword : setting.keywords) {
    if (keyword.code == code) return keyword.word;
  }
  // Reached for a code that no keyword carries, and for every row without keywords, such as
  // split_search, whose value names are kept apart from keywords.
  return nullptr;
}

// Gives the text to report, or nullptr when the value may be stored; it neither reports nor stores
// anything itself. A row without checks, such as a variable, accepts every value here. The text
// needs no formatting, because rows with a range check have no %s in `refused`.
const char* setting_refusal(const Setting& setting, double value) {
  if (setting.accepts != nullptr && !setting.accepts(value)) return setting.refused;
  // The upper bound has its own text, so that the message names the end that was missed. For
  // beam_width, 0 already fails at_least_1 above and gets "beam_width must be at least 1"; only a
  // width that passes that test and exceeds kMostBeamWidth gets this one.
  if (setting.within_bound != nullptr && !setting.within_bound(value)) return setting.beyond_bound;
  return nullptr;
}

}  // namespace silvix
