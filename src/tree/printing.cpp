/*
 * Writes trees, their tests and path constraints as readable text, and counts the nodes of a tree.
 * print_subtree recurses over the children and puts the test from format_split in front of each,
 * so a leaf completes the line its parent began. A branch number selects the wording throughout:
 * for a nominal split it is the value's index, for the other kinds 0 means the test holds and
 * anything else its opposite. Attribute and value indices are checked before use, and a bad one
 * goes to fatal_error.
 */
#include "tree/printing.h"

#include <cmath>

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

const Attribute& attribute_at(const AttributeSet& attributes, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= attributes.attributes.size()) {
    fatal_error(kSystemErrorTitle, format_message("attribute %d out of range in printing", index));
  }
  return attributes.attributes[static_cast<size_t>(index)];
}

// The pointer refers into the attribute's own string, so it must be used while the attribute set
// is alive and unchanged.
const char* value_name(const Attribute& attribute, int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= attribute.value_names.size()) {
    fatal_error(kSystemErrorTitle, format_message("value %d out of range for attribute %s", value,
                                                  attribute.name.c_str()));
  }
  return attribute.value_names[static_cast<size_t>(value)].c_str();
}

const char* truth_name(bool value) { return value ? "true" : "false"; }

// The wording follows the attribute's type, not the kind stored in the condition. It states the
// condition as it stands; negation applies to the whole test and is added by format_split.
std::string format_condition(const MofNCondition& condition, const AttributeSet& attributes) {
  const Attribute& attribute = attribute_at(attributes, condition.attribute);
  const char* name = attribute.name.c_str();
  switch (attribute.type) {
    case ATTR_BOOLEAN:
      return format_message("%s=%s", name, truth_name(condition.value != 0));
    case ATTR_REAL:
      return format_message(condition.greater ? "%s > %f" : "%s <= %f", name,
                            static_cast<double>(condition.threshold));
    case ATTR_NOMINAL:
    case ATTR_VECTOR:
      break;
  }
  return format_message("%s=%s", name, value_name(attribute, condition.value));
}

// A sample count truncated towards zero, kept within the range of "%d".
int32_t truncated(float count) {
  // The negated comparison is also true for NaN, which is then singled out by count != count and
  // printed as 0. Converting a NaN or an out-of-range float to int32_t would be undefined
  // behaviour.
  if (!(count > -2147483648.0f)) return count != count ? 0 : INT32_MIN;
  // The bound is 2^31 because INT32_MAX itself has no exact float; anything below 2^31 fits after
  // truncation, so 3.7 becomes 3.
  if (!(count < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(count);
}

void print_indent(std::FILE* out, int32_t depth) {
  for (int32_t i = 0; i < depth; ++i) std::fputs("|   ", out);
}

// Adds to the caller's totals as it descends. A missing node adds nothing, and an internal node
// without a split is counted but contributes no values.
void count_subtree(const TreeNode* node, TreeCounts& counts) {
  if (node == nullptr) return;
  if (node->is_leaf) {
    ++counts.leaves;
    return;
  }
  ++counts.internal_nodes;
  if (node->split != nullptr) counts.values += count_values(*node->split);
  for (const auto& child : node->children) count_subtree(child.get(), counts);
}

}  // namespace

std::string format_split(const Split& split, const AttributeSet& attributes, int32_t branch) {
  switch (split.kind) {
    // There is one branch per value here, so the branch number itself is looked up as the value
    // index.
    case SPLIT_NOMINAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      return format_message("%s = %s", attribute.name.c_str(), value_name(attribute, branch));
    }
    case SPLIT_REAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      return format_message("%s %s %.6f", attribute.name.c_str(), branch == 0 ? "<=" : ">",
                            static_cast<double>(split.threshold));
    }
    // A boolean test names the truth value instead of negating: branch 0 reads "x = true" and any
    // other "x = false". Other attributes keep the tested value and switch between "=" and "!=".
    case SPLIT_VALUE: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      if (split.is_boolean) {
        return format_message("%s = %s", attribute.name.c_str(), truth_name(branch == 0));
      }
      return format_message("%s %s %s", attribute.name.c_str(), branch == 0 ? "=" : "!=",
                            value_name(attribute, split.value));
    }
    case SPLIT_M_OF_N: {
      // Any branch but 0 negates the test as a whole, so the conditions inside the braces read the
      // same on both sides: "2 of {a=true, b > 1.500000}" against "NOT 2 of {a=true, b >
      // 1.500000}".
      std::string text = branch != 0 ? "NOT " : "";
      text += format_message("%d of {", split.m);
      for (size_t i = 0; i < split.conditions.size(); ++i) {
        if (i > 0) text += ", ";
        text += format_condition(split.conditions[i], attributes);
      }
      text += "}";
      return text;
    }
  }
  // Reached only when kind holds a number that is none of the four enumerators.
  return "";
}

void print_split(std::FILE* out, const Split& split, const AttributeSet& attributes,
                 int32_t branch) {
  // fputs writes the text as it is, so a percent sign in an attribute or value name is not taken
  // for a format directive.
  std::fputs(format_split(split, attributes, branch).c_str(), out);
}

std::string class_label(const AttributeSet& attributes, int32_t klass) {
  const Attribute& class_attribute = attribute_at(attributes, attributes.class_index);
  // Both of these types name their classes through value_names, so a node still at kNoClass (-2)
  // is stopped by the range check in value_name. For other types the class is printed as a truth
  // value.
  if (class_attribute.type == ATTR_NOMINAL || class_attribute.type == ATTR_VECTOR) {
    return value_name(class_attribute, klass);
  }
  return truth_name(klass != 0);
}

// Expects the cursor of the output to be where the parent left it, after "test: ". A leaf finishes
// that line, for example "yes   [3.0, 1.0]  [0, 0]"; an internal node ends it and starts one line
// per child. At an internal root this gives an empty first line.
void print_subtree(std::FILE* out, const TreeNode* node, const AttributeSet& attributes,
                   int32_t depth) {
  if (node == nullptr) {
    std::fputs("NULL\n", out);
    return;
  }
  if (node->is_leaf) {
    std::fprintf(out, "%s ", class_label(attributes, node->majority_class).c_str());
    std::fputs("  [", out);
    for (size_t j = 0; j < node->class_weight.size(); ++j) {
      if (j > 0) std::fputs(", ", out);
      std::fprintf(out, "%.1f", static_cast<double>(node->class_weight[j]));
    }
    std::fputs("]  [", out);
    for (size_t j = 0; j < node->sample_class_count.size(); ++j) {
      if (j > 0) std::fputs(", ", out);
      // Sample counts are stored as reals but shown as whole numbers, cut and not rounded: 2.9
      // prints as 2.
      std::fprintf(out, "%d", truncated(node->sample_class_count[j]));
    }
    std::fputs("]\n", out);
    return;
  }
  std::fputs("\n", out);
  for (size_t i = 0; i < node->children.size(); ++i) {
    print_indent(out, depth);
    // Without a split the branch is still printed, with nothing before the colon.
    if (node->split != nullptr) print_split(out, *node->split, attributes, static_cast<int32_t>(i));
    std::fputs(": ", out);
    // The child's lines are indented one level deeper than this one; the indent is written by the
    // parent's loop, not by the child.
    print_subtree(out, node->children[i].get(), attributes, depth + 1);
  }
}

// Writes at most one line, starting with a tab, for what the path says about one attribute. A
// record without a split prints nothing.
void print_constraint(std::FILE* out, const PathConstraint& record,
                      const AttributeSet& attributes) {
  if (record.split == nullptr) return;
  const Split& split = *record.split;
  const int32_t branch = record.branch;
  switch (split.kind) {
    case SPLIT_NOMINAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      std::fprintf(out, "\t%s = %s\n", attribute.name.c_str(), value_name(attribute, branch));
      return;
    }
    case SPLIT_REAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      std::fprintf(out, branch == 0 ? "\t%s <= %f\n" : "\t%s > %f\n", attribute.name.c_str(),
                   static_cast<double>(split.threshold));
      return;
    }
    case SPLIT_VALUE: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      if (split.is_boolean) {
        std::fprintf(out, "\t%s = %s\n", attribute.name.c_str(), truth_name(branch == 0));
      } else {
        std::fprintf(out, branch == 0 ? "\t%s = %s\n" : "\t%s != %s\n", attribute.name.c_str(),
                     value_name(attribute, split.value));
      }
      return;
    }
    case SPLIT_M_OF_N: {
      // The index is -1 in records of the other split kinds, so it has to be checked before it
      // selects a condition.
      if (record.condition < 0 || static_cast<size_t>(record.condition) >= split.conditions.size()) {
        fatal_error(kSystemErrorTitle, "bad condition in print_constraint");
      }
      const MofNCondition& condition = split.conditions[static_cast<size_t>(record.condition)];
      const Attribute& attribute = attribute_at(attributes, condition.attribute);
      const char* name = attribute.name.c_str();
      switch (attribute.type) {
        case ATTR_NOMINAL:
          // Only the single condition is shown, wrapped in mofn(...), and on a branch other than 0
          // that condition is itself written negated, unlike the "NOT" around the whole test in
          // format_split.
          std::fprintf(out, branch == 0 ? "\tmofn(%s = %s)\n" : "\tmofn(%s != %s)\n", name,
                       value_name(attribute, condition.value));
          return;
        case ATTR_BOOLEAN:
          std::fprintf(out, branch == 0 ? "\tmofn(%s = %s)\n" : "\tmofn(%s != %s)\n", name,
                       truth_name(condition.value != 0));
          return;
        case ATTR_REAL:
          // Equality picks "<=" in two cases: greater 0 on branch 0, where the condition holds,
          // and greater 1 on branch 1, where "> cut" is negated. The mixed cases, 0 on branch 1
          // and 1 on branch 0, give ">".
          std::fprintf(out,
                       static_cast<int32_t>(condition.greater) == branch ? "\tmofn(%s <= %f)\n"
                                                                         : "\tmofn(%s > %f)\n",
                       name, static_cast<double>(condition.threshold));
          return;
        case ATTR_VECTOR:
          return;
      }
      return;
    }
  }
}

void print_constraints(std::FILE* out, const ConstraintTable& table,
                       const AttributeSet& attributes) {
  // The position of a list in the table is its attribute's index, which is how the heading finds
  // the name; attributes without constraints get no heading.
  for (size_t a = 0; a < table.lists.size(); ++a) {
    const std::vector<PathConstraint>& stack = table.lists[a];
    if (stack.empty()) continue;
    std::fprintf(out, "%s:\n", attribute_at(attributes, static_cast<int32_t>(a)).name.c_str());
    // Walks from back to front because the newest record is stored last, so the test nearest the
    // current node is printed first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) print_constraint(out, *it, attributes);
  }
}

// Visits the whole tree on each call, as no totals are stored in the nodes; a null root adds
// nothing to the counts.
TreeCounts count_tree(const TreeNode* root) {
  TreeCounts counts;
  count_subtree(root, counts);
  return counts;
}

void print_tree_counts(std::FILE* out, const TreeNode* root, const AttributeSet& /*attributes*/) {
  const TreeCounts counts = count_tree(root);
  std::fprintf(out, "\tTree has %d internal nodes, %d leaves, and %d values\n",
               counts.internal_nodes, counts.leaves, counts.values);
}

}  // namespace silvix
