/*
 * Turns tests, path constraints and whole trees into text for listings and for labels of single
 * nodes. One function writes the test of a given branch, and the recursive tree listing and the
 * node labels build on it, so they word a test alike; the TreeText passed down chooses between
 * classic and legible wording. Constraint records have fixed formats of their own and take no
 * style. Thresholds are converted to the user's units before they are written, and attribute and
 * value indices are checked before use, an index out of range being fatal.
 */
#include "tree/printing.h"

#include <cmath>
#include <vector>

#include "core/error.h"
#include "tree/number_text.h"
#include "tree/split.h"
#include "tree/user_units.h"

namespace silvix {

namespace {

const Attribute& attribute_at(const AttributeSet& attributes, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= attributes.attributes.size()) {
    fatal_error(kSystemErrorTitle, format_message("attribute %d out of range in printing", index));
  }
  return attributes.attributes[static_cast<size_t>(index)];
}

// The pointer refers to the attribute's own string, so it is good only while the attribute set is
// unchanged.
const char* value_name(const Attribute& attribute, int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= attribute.value_names.size()) {
    fatal_error(kSystemErrorTitle, format_message("value %d out of range for attribute %s", value,
                                                  attribute.name.c_str()));
  }
  return attribute.value_names[static_cast<size_t>(value)].c_str();
}

const char* truth_name(bool value) { return value ? "true" : "false"; }

// Writes one condition of an m-of-n test, or its opposite with `negated`. The wording follows the
// attribute's type, not condition.kind. For a nominal attribute the negation shows only in the
// legible style, so `negated` is to be passed with legible text alone.
std::string format_condition(const MofNCondition& condition, const AttributeSet& attributes,
                             const TreeText& text, bool negated = false) {
  const Attribute& attribute = attribute_at(attributes, condition.attribute);
  const char* name = attribute.name.c_str();
  const char* equals = text.legible() ? (negated ? " != " : " = ") : "=";
  switch (attribute.type) {
    case ATTR_BOOLEAN:
      // With two values, the opposite of one is the other: the negation of "a = true" is written
      // "a = false" and needs no "!=".
      return format_message("%s%s%s", name, text.legible() ? " = " : "=",
                            truth_name((condition.value != 0) != negated));
    // Negating swaps the two sides of the cut: a condition "<= 5" has greater false, and negated
    // it gives "> 5". The stored 32-bit cut goes along with the converted one because the legible
    // text is the shortest that reads back to it.
    case ATTR_REAL:
      return format_message("%s %s %s", name, condition.greater != negated ? ">" : "<=",
                            threshold_text(user_threshold(attribute, condition.threshold), condition.threshold, text,
                                           "%f")
                                .c_str());
    case ATTR_NOMINAL:
    case ATTR_VECTOR:
      break;
  }
  return format_message("%s%s%s", name, equals, value_name(attribute, condition.value));
}

// A sample count truncated towards zero, kept within the range of "%d".
int32_t truncated(float count) {
  // Converting a float outside the range of int32_t is undefined, so the limits are tested first.
  // The negated comparison also catches NaN, which fails every ordering and becomes 0. Within
  // range 7.9 gives 7 and -7.9 gives -7.
  if (!(count > -2147483648.0f)) return count != count ? 0 : INT32_MIN;
  if (!(count < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(count);
}

void print_indent(std::FILE* out, int32_t depth) {
  for (int32_t i = 0; i < depth; ++i) std::fputs("|   ", out);
}

// A leaf ends the descent, so children it might still hold are not counted. The recursion goes one
// call deeper per tree level.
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

// Gives the condition an example meets when it takes `branch`. For every kind but the nominal one,
// branch 0 is the side where the test holds and any other number is written as its opposite.
std::string format_split(const Split& split, const AttributeSet& attributes, int32_t branch,
                         const TreeText& text) {
  switch (split.kind) {
    case SPLIT_NOMINAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      // A nominal split has a branch per value, so the branch number is itself the value index:
      // branch 2 prints the attribute's third value name.
      return format_message("%s = %s", attribute.name.c_str(), value_name(attribute, branch));
    }
    case SPLIT_REAL: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      return format_message("%s %s %s", attribute.name.c_str(), branch == 0 ? "<=" : ">",
                            threshold_text(user_threshold(attribute, split.threshold), split.threshold, text,
                                           "%.6f")
                                .c_str());
    }
    case SPLIT_VALUE: {
      const Attribute& attribute = attribute_at(attributes, split.attribute);
      // For a boolean the branch alone decides the printed word; split.value is not read.
      if (split.is_boolean) {
        return format_message("%s = %s", attribute.name.c_str(), truth_name(branch == 0));
      }
      return format_message("%s %s %s", attribute.name.c_str(), branch == 0 ? "=" : "!=",
                            value_name(attribute, split.value));
    }
    case SPLIT_M_OF_N: {
      // A test of one condition reads better as that condition: "at least 1 of {a = x}" becomes "a
      // = x", and its other branch "a != x". The classic text keeps the braces.
      if (text.legible() && split.m == 1 && split.conditions.size() == 1) {
        return format_condition(split.conditions.front(), attributes, text, branch != 0);
      }
      // The negation sits in the head alone and the conditions are listed as they are. For m = 2,
      // branch 1 starts "fewer than 2 of {" or, in the classic text, "NOT 2 of {".
      const char* head = text.legible() ? (branch != 0 ? "fewer than %d of {" : "at least %d of {")
                                        : (branch != 0 ? "NOT %d of {" : "%d of {");
      std::string test = format_message(head, split.m);
      for (size_t i = 0; i < split.conditions.size(); ++i) {
        if (i > 0) test += ", ";
        test += format_condition(split.conditions[i], attributes, text);
      }
      test += "}";
      return test;
    }
  }
  // Reached only if the kind holds none of the enumerated values.
  return "";
}

void print_split(std::FILE* out, const Split& split, const AttributeSet& attributes, int32_t branch,
                 const TreeText& text) {
  std::fputs(format_split(split, attributes, branch, text).c_str(), out);
}

// A nominal or vector class must be a valid index, so kNoClass is fatal here, and a leaf needs its
// class settled before it is printed.
std::string class_label(const AttributeSet& attributes, int32_t klass) {
  const Attribute& class_attribute = attribute_at(attributes, attributes.class_index);
  if (class_attribute.type == ATTR_NOMINAL || class_attribute.type == ATTR_VECTOR) {
    return value_name(class_attribute, klass);
  }
  return truth_name(klass != 0);
}

// Continues the line its caller has begun with "test: ". A leaf completes that line; an internal
// node ends it and writes each branch on a line of its own, indented by `depth`. A root that is an
// internal node therefore starts with an empty line.
void print_subtree(std::FILE* out, const TreeNode* node, const AttributeSet& attributes,
                   int32_t depth, const TreeText& text) {
  if (node == nullptr) {
    std::fputs("NULL\n", out);
    return;
  }
  if (node->is_leaf) {
    std::fprintf(out, "%s ", class_label(attributes, node->majority_class).c_str());
    std::fputs("  [", out);
    for (size_t j = 0; j < node->class_weight.size(); ++j) {
      if (j > 0) std::fputs(", ", out);
      const double weight = node->class_weight[j];
      // A weight of 12 is written "12" in the legible text and "12.0" in the classic one.
      if (text.legible()) {
        std::fputs(count_text(weight).c_str(), out);
      } else {
        std::fprintf(out, "%.1f", weight);
      }
    }
    // The second bracket holds the samples drawn for the node. The classic text cuts a fraction
    // off, so 3.7 prints as 3, where the legible one shows 3.7.
    std::fputs("]  [", out);
    for (size_t j = 0; j < node->sample_class_count.size(); ++j) {
      if (j > 0) std::fputs(", ", out);
      if (text.legible()) {
        std::fputs(count_text(node->sample_class_count[j]).c_str(), out);
      } else {
        std::fprintf(out, "%d", truncated(node->sample_class_count[j]));
      }
    }
    std::fputs("]\n", out);
    return;
  }
  std::fputs("\n", out);
  for (size_t i = 0; i < node->children.size(); ++i) {
    print_indent(out, depth);
    // The position of a child is its branch number, so the order of the children must match the
    // split's branches or the tests would label the wrong subtrees.
    if (node->split != nullptr) print_split(out, *node->split, attributes, static_cast<int32_t>(i), text);
    std::fputs(": ", out);
    print_subtree(out, node->children[i].get(), attributes, depth + 1, text);
  }
}

// Names the classes in index order, the order in which a leaf's brackets list their numbers. With
// classes no and yes, "[3, 1]" then reads as three of no and one of yes.
std::string listing_legend(const AttributeSet& attributes) {
  std::string classes;
  for (int32_t k = 0; k < attributes.class_count; ++k) {
    classes += (k > 0 ? ", " : "") + class_label(attributes, k);
  }
  return "leaf: class  [training cases of each class: " + classes + "]  [samples of each class: " + classes + "]";
}

void print_listing(std::FILE* out, const TreeNode* root, const AttributeSet& attributes, const TreeText& text) {
  if (text.legible()) std::fprintf(out, "%s\n", listing_legend(attributes).c_str());
  print_subtree(out, root, attributes, 0, text);
}

// Writes one record as a tab-indented line, thresholds with "%f". For an m-of-n split it shows
// only the condition the record points to, inside "mofn(...)". That condition need not hold by
// itself: branch 0 of a 2-of-3 test can be reached through the other two.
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
                   user_threshold(attribute, split.threshold));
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
      // The index is -1 in records of other split kinds, so it is checked before it selects a
      // condition.
      if (record.condition < 0 || static_cast<size_t>(record.condition) >= split.conditions.size()) {
        fatal_error(kSystemErrorTitle, "bad condition in print_constraint");
      }
      const MofNCondition& condition = split.conditions[static_cast<size_t>(record.condition)];
      const Attribute& attribute = attribute_at(attributes, condition.attribute);
      const char* name = attribute.name.c_str();
      switch (attribute.type) {
        case ATTR_NOMINAL:
          std::fprintf(out, branch == 0 ? "\tmofn(%s = %s)\n" : "\tmofn(%s != %s)\n", name,
                       value_name(attribute, condition.value));
          return;
        case ATTR_BOOLEAN:
          std::fprintf(out, branch == 0 ? "\tmofn(%s = %s)\n" : "\tmofn(%s != %s)\n", name,
                       truth_name(condition.value != 0));
          return;
        case ATTR_REAL:
          // Branch 0 shows the condition and branch 1 its opposite. "<=" results when greater and
          // branch are both 0, or both 1, since the opposite of ">" is "<="; the two mixed cases
          // give ">". This relies on the branch being 0 or 1.
          std::fprintf(out,
                       static_cast<int32_t>(condition.greater) == branch ? "\tmofn(%s <= %f)\n"
                                                                         : "\tmofn(%s > %f)\n",
                       name, user_threshold(attribute, condition.threshold));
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
  // The position of a list in the table is the index of its attribute, which gives the heading;
  // attributes without constraints get none.
  for (size_t a = 0; a < table.lists.size(); ++a) {
    const std::vector<PathConstraint>& stack = table.lists[a];
    if (stack.empty()) continue;
    std::fprintf(out, "%s:\n", attribute_at(attributes, static_cast<int32_t>(a)).name.c_str());
    // Walking backwards prints the newest constraint first, as the newest record is at the back of
    // the stack.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) print_constraint(out, *it, attributes);
  }
}

// Gives a node's test as separate lines, to go with the branch names of branch_labels. A nominal
// test is its attribute name alone, because the values stand on the branches; other tests are
// worded for branch 0, which is labelled "true". A 2-of-3 test takes four lines: the head and one
// per condition.
std::vector<std::string> split_lines(const Split& split, const AttributeSet& attributes, const TreeText& text) {
  if (split.kind == SPLIT_NOMINAL) return {attribute_at(attributes, split.attribute).name};
  if (split.kind != SPLIT_M_OF_N || (text.legible() && split.m == 1 && split.conditions.size() == 1)) {
    return {format_split(split, attributes, 0, text)};
  }
  std::vector<std::string> lines = {format_message(text.legible() ? "at least %d of" : "%d of", split.m)};
  for (const MofNCondition& condition : split.conditions) {
    lines.push_back(format_condition(condition, attributes, text));
  }
  return lines;
}

// Label b belongs to branch b. A nominal split with more branches than its attribute has value
// names is fatal.
std::vector<std::string> branch_labels(const Split& split, const AttributeSet& attributes) {
  if (split.kind != SPLIT_NOMINAL) return {"true", "false"};
  std::vector<std::string> labels;
  const Attribute& attribute = attribute_at(attributes, split.attribute);
  for (int32_t b = 0; b < split.branch_count; ++b) labels.emplace_back(value_name(attribute, b));
  return labels;
}

// Walks the whole tree on each call, so the numbers match the tree as it stands and cost time in
// proportion to its size.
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
