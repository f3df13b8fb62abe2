/*
 * Keeps, for each attribute, a stack of the tests on the current path. push_constraint appends
 * records and pop_constraint finds them again by the address of the split, not its contents. Both
 * calls therefore need the same Split object, which must not move while its records are in the
 * table.
 */
#include "tree/constraints.h"

#include <algorithm>

#include "core/error.h"

namespace silvix {

namespace {

std::vector<PathConstraint>& stack_of(ConstraintTable& table, int32_t attribute) {
  if (attribute < 0 || static_cast<size_t>(attribute) >= table.lists.size()) {
    fatal_error(kSystemErrorTitle,
                format_message("attribute %d out of range in the constraint table", attribute));
  }
  return table.lists[static_cast<size_t>(attribute)];
}

}  // namespace

ConstraintTable new_constraint_table(int32_t attribute_count) {
  ConstraintTable table;
  // A negative count gives a table without stacks, on which stack_of rejects any attribute.
  table.lists.resize(static_cast<size_t>(std::max<int32_t>(attribute_count, 0)));
  return table;
}

void push_constraint(const Split& split, int32_t branch, ConstraintTable& table) {
  switch (split.kind) {
    case SPLIT_M_OF_N:
      for (size_t i = 0; i < split.conditions.size(); ++i) {
        // Two conditions on one attribute put two records on the same stack, told apart by i.
        stack_of(table, split.conditions[i].attribute)
            .push_back(PathConstraint{&split, static_cast<int32_t>(i), branch});
      }
      return;
    case SPLIT_NOMINAL:
    case SPLIT_REAL:
    case SPLIT_VALUE:
      stack_of(table, split.attribute).push_back(PathConstraint{&split, -1, branch});
      return;
  }
}

void pop_constraint(const Split& split, ConstraintTable& table) {
  switch (split.kind) {
    case SPLIT_M_OF_N:
      for (const MofNCondition& condition : split.conditions) {
        std::vector<PathConstraint>& stack = stack_of(table, condition.attribute);
        // Clears all the split's records on this stack at once; a later condition on the same
        // attribute then finds none, which is harmless.
        std::erase_if(stack, [&](const PathConstraint& record) { return record.split == &split; });
      }
      return;
    case SPLIT_NOMINAL:
    case SPLIT_REAL:
    case SPLIT_VALUE: {
      std::vector<PathConstraint>& stack = stack_of(table, split.attribute);
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->split == &split) {
          // A reverse iterator's base() is one element further on, so next(it).base() points at
          // the matched record itself.
          stack.erase(std::next(it).base());
          return;
        }
      }
      return;
    }
  }
}

}  // namespace silvix
