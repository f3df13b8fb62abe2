/*
 * Turns each leaf into one if-then line by walking the tree depth first with the current path of
 * (split, branch) pairs. At a leaf the path is replayed from the root through add_test, which
 * folds each test into a list of clauses, and clause_text then words each clause. leaf_rules hands
 * the rules out as data, rule_text formats one, and tree_rules joins them all into numbered lines.
 * Clauses and the path only borrow the splits, so the tree must stay alive and unchanged during
 * the walk.
 */
#include "tree/rules.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "core/error.h"
#include "tree/printing.h"
#include "tree/user_units.h"

namespace silvix {
namespace {

// A threshold of the attribute, in the user's units.
std::string number(const Attribute& attribute, float value, const TreeText& text) {
  return threshold_text(user_threshold(attribute, value), value, text, "%g");
}

// A boolean has no need of value_names: 0 reads "false" and any other value "true". Any other
// attribute needs an index inside its names, otherwise the program stops with an internal error.
std::string value_name(const Attribute& attribute, int32_t value) {
  if (attribute.type == ATTR_BOOLEAN) return value != 0 ? "true" : "false";
  if (value >= 0 && static_cast<size_t>(value) < attribute.value_names.size()) return attribute.value_names[value];
  fatal_error(kSystemErrorTitle, "value outside its attribute in tree_rules");
}

// What the tests on a path say about one attribute, or one m-of-n test.
struct Clause {
  // Stays -1 for an m-of-n clause, which may concern several attributes; a set `mofn` is what
  // marks that kind.
  int32_t attribute = -1;
  // Real: the tightest bounds, lower < value <= upper.
  std::optional<float> lower;
  std::optional<float> upper;
  // Nominal and boolean: the value it must have, or the values it must not.
  std::optional<int32_t> equal;
  // Holds each value once, in path order, and is not printed when `equal` is set.
  std::vector<int32_t> excluded;
  // An m-of-n test and its branch.
  const Split* mofn = nullptr;
  int32_t branch = 0;
};

std::string condition_text(const MofNCondition& condition, const AttributeSet& attributes, const TreeText& text) {
  const Attribute& attribute = attributes.attributes[condition.attribute];
  if (condition.kind == ATTR_REAL) {
    return attribute.name + (condition.greater ? " > " : " <= ") + number(attribute, condition.threshold, text);
  }
  return attribute.name + " = " + value_name(attribute, condition.value);
}

// Words the clause by its strongest fact: an m-of-n test first, then a range or single bound for a
// real attribute, and for the others an equality before any exclusions. The order matters, because
// a clause may hold both `equal` and `excluded` after a path such as "not red" followed by "=
// blue", and the equality already implies the exclusion.
std::string clause_text(const Clause& clause, const AttributeSet& attributes, const TreeText& text) {
  if (clause.mofn != nullptr) {
    std::string list;
    for (const MofNCondition& condition : clause.mofn->conditions) {
      list += (list.empty() ? "" : ", ") + condition_text(condition, attributes, text);
    }
    return (clause.branch == 0 ? "at least " : "fewer than ") + std::to_string(clause.mofn->m) + " of {" +
           list + "}";
  }
  const Attribute& attribute = attributes.attributes[clause.attribute];
  if (attribute.type == ATTR_REAL) {
    if (clause.lower && clause.upper) {
      return number(attribute, *clause.lower, text) + " < " + attribute.name + " <= " +
             number(attribute, *clause.upper, text);
    }
    if (clause.upper) return attribute.name + " <= " + number(attribute, *clause.upper, text);
    // A real clause gets at least one bound from add_test, so without an upper bound the lower one
    // is set.
    return attribute.name + " > " + number(attribute, clause.lower.value_or(0.0f), text);
  }
  if (clause.equal) return attribute.name + " = " + value_name(attribute, *clause.equal);
  // Excluding one of two values leaves the other: excluded 1 gives 1 - 1 = 0, printed as "=
  // false".
  if (attribute.type == ATTR_BOOLEAN && clause.excluded.size() == 1) {
    return attribute.name + " = " + value_name(attribute, 1 - clause.excluded.front());
  }
  if (clause.excluded.size() == 1) return attribute.name + " != " + value_name(attribute, clause.excluded.front());
  std::string list;
  for (const int32_t value : clause.excluded) list += (list.empty() ? "" : ", ") + value_name(attribute, value);
  return attribute.name + " not in {" + list + "}";
}

// Finds the attribute's clause or appends an empty one, so clauses stand in the order the path
// first tests their attributes. m-of-n clauses are passed over and never merged. The reference is
// good only until the next clause is appended, since the vector may move its elements.
Clause& clause_for(std::vector<Clause>& clauses, int32_t attribute) {
  for (Clause& clause : clauses) {
    if (clause.mofn == nullptr && clause.attribute == attribute) return clause;
  }
  clauses.emplace_back();
  clauses.back().attribute = attribute;
  return clauses.back();
}

// Merges one test, as it reads on the branch taken, into the clauses. Bounds only ever tighten:
// "size <= 4", then "size > 2.5", then "size <= 6" leaves 2.5 < size <= 4, because 6 is not below
// the upper bound already held.
void add_test(std::vector<Clause>& clauses, const Split& split, int32_t branch) {
  switch (split.kind) {
    case SPLIT_REAL: {
      Clause& clause = clause_for(clauses, split.attribute);
      if (branch == 0) {
        if (!clause.upper || split.threshold < *clause.upper) clause.upper = split.threshold;
      } else if (!clause.lower || split.threshold > *clause.lower) {
        clause.lower = split.threshold;
      }
      return;
    }
    case SPLIT_NOMINAL:
      // The branch number of a nominal split is itself the value index.
      clause_for(clauses, split.attribute).equal = branch;
      return;
    case SPLIT_VALUE: {
      Clause& clause = clause_for(clauses, split.attribute);
      if (branch == 0) {
        clause.equal = split.value;
      } else {
        bool known = false;
        for (const int32_t value : clause.excluded) known = known || value == split.value;
        if (!known) clause.excluded.push_back(split.value);
      }
      return;
    }
    case SPLIT_M_OF_N: {
      if (split.conditions.size() == 1 && split.m == 1) {
        // "1 of {c}" is the single test c.
        const MofNCondition& c = split.conditions.front();
        Clause& clause = clause_for(clauses, c.attribute);
        if (c.kind == ATTR_REAL) {
          // Branch 0 means the condition holds, so the bound is an upper one when exactly one of
          // "holds" and "greater" is true. For "c > 1", branch 0 gives true != true, a lower bound
          // of 1; branch 1 gives false != true, an upper bound of 1.
          const bool upper = (branch == 0) != c.greater;
          if (upper && (!clause.upper || c.threshold < *clause.upper)) clause.upper = c.threshold;
          if (!upper && (!clause.lower || c.threshold > *clause.lower)) clause.lower = c.threshold;
        } else if (branch == 0) {
          clause.equal = c.value;
        } else if (std::find(clause.excluded.begin(), clause.excluded.end(), c.value) == clause.excluded.end()) {
          clause.excluded.push_back(c.value);
        }
        return;
      }
      // A real m-of-n test gets a clause of its own, even when its attributes already have
      // clauses, as it says nothing definite about any single one of them.
      clauses.emplace_back();
      clauses.back().mofn = &split;
      clauses.back().branch = branch;
      return;
    }
  }
}

void collect_rules(std::vector<LeafRule>& rules, const TreeNode& node, const AttributeSet& attributes,
                   const TreeText& text, std::vector<std::pair<const Split*, int32_t>>& path) {
  if (!node.is_leaf && node.split) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (!node.children[i]) continue;
      // Pushed before the descent and popped after it, so `path` holds exactly the tests above the
      // node being visited and is empty again when the walk ends.
      path.emplace_back(node.split.get(), static_cast<int32_t>(i));
      collect_rules(rules, *node.children[i], attributes, text, path);
      path.pop_back();
    }
    return;
  }
  std::vector<Clause> clauses;
  for (const auto& [split, branch] : path) add_test(clauses, *split, branch);
  LeafRule rule;
  rule.leaf = &node;
  for (const Clause& clause : clauses) rule.conditions.push_back(clause_text(clause, attributes, text));
  rule.klass = node.majority_class;
  // Both class lists are checked, so a node without a class or without counts yields 0 for the
  // class figures instead of an index outside the vectors.
  const bool known = rule.klass >= 0 && static_cast<size_t>(rule.klass) < node.class_weight.size() &&
                     static_cast<size_t>(rule.klass) < node.sample_class_count.size();
  rule.class_cases = known ? node.class_weight[rule.klass] : 0.0;
  rule.cases = node.total_weight;
  rule.class_samples = known ? node.sample_class_count[rule.klass] : 0.0;
  rule.samples = node.sample_count;
  rules.push_back(std::move(rule));
}

}  // namespace

std::vector<LeafRule> leaf_rules(const TreeNode& root, const AttributeSet& attributes, const TreeText& text) {
  std::vector<LeafRule> rules;
  std::vector<std::pair<const Split*, int32_t>> path;
  collect_rules(rules, root, attributes, text, path);
  return rules;
}

std::string rule_text(const LeafRule& rule, int32_t number_of_rule, const AttributeSet& attributes,
                      const TreeText& text) {
  std::string condition;
  for (const std::string& clause : rule.conditions) condition += (condition.empty() ? "" : " and ") + clause;
  // A single-leaf tree has no tests, so its rule holds for every example.
  if (condition.empty()) condition = "true";
  const std::string label = class_label(attributes, rule.klass);
  if (text.legible()) {
    return format_message("Rule %d: if %s then %s  [%s/%s cases, %s/%s samples]", number_of_rule, condition.c_str(),
                          label.c_str(), count_text(rule.class_cases).c_str(), count_text(rule.cases).c_str(),
                          count_text(rule.class_samples).c_str(), count_text(rule.samples).c_str());
  }
  // The casts drop any fraction of the sample counts, since "%d" takes an int: 12.7 prints as 12.
  return format_message("Rule %d: if %s then %s  [%g/%g cases, %d/%d samples]", number_of_rule, condition.c_str(),
                        label.c_str(), rule.class_cases, rule.cases, static_cast<int>(rule.class_samples),
                        static_cast<int>(rule.samples));
}

std::string tree_rules(const TreeNode& root, const AttributeSet& attributes, const TreeText& text) {
  std::string out;
  int32_t number_of_rule = 0;
  for (const LeafRule& rule : leaf_rules(root, attributes, text)) {
    out += rule_text(rule, ++number_of_rule, attributes, text) + "\n";
  }
  return out;
}

}  // namespace silvix
