// The tree as if-then rules, one per leaf in the order of the listing.
//
//   Rule 1: if 2.5 < size <= 4 and colour = red then yes  [118/120 cases, 840/860 samples]
//   Rule 2: if at least 2 of {size > 4, wet = true, colour != blue} then no  [...]
//
// The tests on a leaf's path are merged per attribute: the bounds on a real
// attribute become one range, the tests of a nominal attribute one equality
// or a list of excluded values. An m-of-n test stands as "at least m of {...}"
// on its true branch and "fewer than m of {...}" on its false branch, except
// that "1 of {c}" merges as the single test c. The
// brackets give the leaf's training cases and samples of its class against
// all of them. A single-leaf tree gives one rule "if true then ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "tree/number_text.h"

namespace silvix {

// The rule of one leaf: its merged conditions in the order of the path (none
// for a single-leaf tree), its class, and its training cases and samples, of
// its class and in all. The leaf is borrowed from the tree.
struct LeafRule {
  const TreeNode* leaf = nullptr;
  std::vector<std::string> conditions;
  int32_t klass = kNoClass;
  double class_cases = 0.0;
  double cases = 0.0;
  double class_samples = 0.0;
  double samples = 0.0;
};

// The rule of every leaf, in the order of the listing.
std::vector<LeafRule> leaf_rules(const TreeNode& root, const AttributeSet& attributes, const TreeText& text = {});

// "Rule <number>: if ... then <class>  [...]", without line end.
std::string rule_text(const LeafRule& rule, int32_t number_of_rule, const AttributeSet& attributes,
                      const TreeText& text = {});

// The rules, one line each. The legible text writes thresholds and counts as
// tree/number_text.h does; the classic one with "%g" (sample counts "%d").
std::string tree_rules(const TreeNode& root, const AttributeSet& attributes, const TreeText& text = {});

}  // namespace silvix
