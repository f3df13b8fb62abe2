/*
 * Writes sampling events as text to a stream the caller supplies, keeping no state between calls,
 * so the layout comes only from the order of the writes. The stray-sample diagnostic is put
 * together from the example printer and the branch-step printer, with constraints and single tests
 * formatted by the tree printing code. The path printer finds its own steps from the root and
 * feeds the same step printer.
 */
#include "sampling/sampling_report.h"

#include "core/error.h"
#include "sampling/distributions.h"
#include "sampling/sample_check.h"
#include "tree/printing.h"

namespace silvix {

void print_attribute_distributions(std::FILE* out, const AttributeSet& attributes, EstimationMethod estimation_method) {
  for (int32_t a = 0; a < attributes.count; ++a) {
    const Attribute& attribute = attributes.attributes[a];
    const AttributeDistribution* distribution = attribute.distribution.get();
    switch (attribute.type) {
      case ATTR_REAL:
        if (estimation_method == ESTIMATION_GAUSSIAN) {
          double mean = 0.0;
          double deviation = 0.0;
          mean_and_deviation(distribution, mean, deviation);
          std::fprintf(out, "%-20s mean = %f  stddev = %f\n", attribute.name.c_str(), mean, deviation);
        } else {
          std::fprintf(out, "%-20s: using kernel method to estimate density\n", attribute.name.c_str());
        }
        break;
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN:
        std::fprintf(out, "%-20s  ", attribute.name.c_str());
        std::fprintf(out, "\t");
        for (int32_t v = 0; v < attribute.value_count; ++v) {
          // A null or short distribution yields 0 for the values it lacks, so the row still has
          // value_count columns: three values with entries 0.25 and 0.75 print 0.25 0.75 0.00.
          const float p = distribution != nullptr && static_cast<size_t>(v) < distribution->entries.size()
                              ? distribution->entries[v]
                              : 0.0f;
          std::fprintf(out, "  %.2f", p);
        }
        std::fprintf(out, "\n");
        break;
      default:
        // The type is tested only when the loop arrives here, so the rows of earlier attributes
        // have already been written.
        fatal_error(kSystemErrorTitle, "vector attributes not handled in print_attribute_distributions");
    }
  }
}

void print_example_values(std::FILE* out, const Example& example, const AttributeSet& attributes) {
  for (int32_t a = 0; a < attributes.count; ++a) {
    // Skipping by index keeps the remaining values aligned with their attributes, since
    // example.values has a slot for the class too.
    if (a == attributes.class_index) continue;
    const Attribute& attribute = attributes.attributes[a];
    // An example with fewer values than attributes ends the list early; the closing blank line is
    // still written.
    if (static_cast<size_t>(a) >= example.values.size()) break;
    const AttributeValue& value = example.values[a];
    if (value.missing) {
      // A missing vector value prints nothing, just as a present one falls to the default case
      // below.
      if (attribute.type != ATTR_VECTOR) std::fprintf(out, "? ");
      continue;
    }
    switch (attribute.type) {
      case ATTR_NOMINAL:
        // An index outside the name table prints the same mark as a missing value instead of
        // reading past the names.
        if (value.index >= 0 && static_cast<size_t>(value.index) < attribute.value_names.size()) {
          std::fprintf(out, "%s ", attribute.value_names[value.index].c_str());
        } else {
          std::fprintf(out, "? ");
        }
        break;
      case ATTR_REAL:
        std::fprintf(out, "%f ", value.real);
        break;
      case ATTR_BOOLEAN:
        std::fprintf(out, "%s", value.index != 0 ? "true " : "false ");
        break;
      default:
        break;
    }
  }
  std::fprintf(out, "\n\n");
}

void print_branch_steps(std::FILE* out, const std::vector<BranchStep>& steps, const AttributeSet& attributes) {
  for (size_t depth = 0; depth < steps.size(); ++depth) {
    // The step's position sets its indent: the root's test has no bar, the third step has two.
    for (size_t j = 0; j < depth; ++j) std::fprintf(out, "|   ");
    print_split(out, *steps[depth].split, attributes, steps[depth].branch);
    std::fprintf(out, "\n");
  }
}

void print_path(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node) {
  bool complete = true;
  // The call sets `complete` through its reference, so the flag is tested only afterwards; the
  // steps found before a failed search are thus printed ahead of the error.
  print_branch_steps(out, path_to_node(root, node, complete), attributes);
  if (!complete) fatal_error(kSystemErrorTitle, "couldn't find path in print_path");
}

void print_stray_sample(std::FILE* out, const StraySample& stray) {
  std::fprintf(out, "\nCONSTRAINTS:\n");
  print_constraints(out, stray.constraints, stray.attributes);
  std::fprintf(out, "\nEXAMPLE:\n");
  print_example_values(out, stray.example, stray.attributes);
  std::fprintf(out, "\nBRANCH TRACE:\n");
  print_branch_steps(out, stray.trace, stray.attributes);
  std::fprintf(out, "\n");
  std::fprintf(out, "\nPATH TO NODE:\n");
  // Steps are printed as found, whatever path_complete says; unlike print_path, this does not end
  // the run.
  print_branch_steps(out, stray.path, stray.attributes);
}

}  // namespace silvix
