// The constraint table: the tests on the path to the node being worked on,
// recorded per attribute so that the sampler can draw examples that reach it.
//
// The table has one stack per attribute of the AttributeSet. Each stack is a
// vector stored oldest first: its newest record (the head of the list) is
// back(). While a node is worked on the table holds one record per (split,
// branch) pair on its path; an m-of-n split has one record per condition, on
// that condition's attribute. Records borrow their splits: the nodes on the
// path keep them alive. Pushes and pops are nested, newest split first.
#pragma once

#include <cstdint>

#include "tree/model.h"

namespace silvix {

// An empty table with one stack per attribute.
ConstraintTable new_constraint_table(int32_t attribute_count);

// Records the split and the branch taken on the path. An m-of-n split gets a
// record (split, condition i, branch) on the stack of each condition's
// attribute, in condition order; other kinds one record (split, -1, branch) on
// the stack of their attribute. An unknown kind records nothing.
void push_constraint(const Split& split, int32_t branch, ConstraintTable& table);

// Removes the split's records: for an m-of-n split every record of the split
// on each condition's stack; for the other kinds the newest record of the
// split on its attribute's stack.
void pop_constraint(const Split& split, ConstraintTable& table);

}  // namespace silvix
