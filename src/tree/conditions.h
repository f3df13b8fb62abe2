// How many conditions a reader meets in a test and in a tree.
//
// An ordinary test is one condition. An m-of-n test counts its conditions,
// except that a real attribute's pair "x > a" and "x <= b" with a < b reads
// as one interval condition, a < x <= b; any other pair on one real attribute
// stays two.
#pragma once

#include <cstdint>

#include "tree/model.h"

namespace silvix {

// The pair of a real attribute's conditions is exactly an interval: one ">"
// and one "<=", the ">" threshold below the "<=" one.
bool forms_interval(const MofNCondition& a, const MofNCondition& b);

// The conditions of one test.
int32_t test_conditions(const Split& split);

// The conditions of every test of the tree (0 for none).
int32_t tree_conditions(const TreeNode* root);

}  // namespace silvix
