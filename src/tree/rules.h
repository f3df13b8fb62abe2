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

#include <string>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// The rules, one line each.
std::string tree_rules(const TreeNode& root, const AttributeSet& attributes);

}  // namespace silvix
