/*
 * Supplies the parts the m-of-n search builds its tests from: conversion of ordinary splits to
 * 1-of-n tests, comparison of tests, the record of values already used, and simplification. A used
 * structure is built from the tests on the node's path, then copied for a test with that test's
 * own conditions marked; the okay_to_add functions consult it before a condition is added. After
 * an addition, simplify_mofn_split removes conditions whose outcome is certain. Throughout, the
 * `attribute` field of an m-of-n split holds m, not the index of an attribute.
 */
#include "induction/mofn_blocks.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Lowercase title of the internal errors raised while copying.
constexpr const char* kLowerSystemErrorTitle = "system error";

// An empty two-branch test with m = 1, to which the caller adds the conditions. The score of s is
// carried over because the converted test divides the cases as s does, at most with the branches
// exchanged.
SplitPtr new_one_of_one(const AttributeSet& attributes, const Split& s) {
  SplitPtr split = make_split(SPLIT_M_OF_N, 2, attributes);
  split->attribute = 1;
  split->sample_stamp = 1;
  split->score = s.score;
  return split;
}

// Copies s's class weights of branches 0 and 1 into the two-branch split,
// swapped when asked.
void copy_branch_rows(const Split& s, Split& target, bool swap) {
  // Copies no more classes than both splits have, and leaves the target's weights as they are when
  // s has fewer than two branches.
  const int32_t class_count = std::min(s.class_count, target.class_count);
  if (s.branch_count < 2) return;
  for (int32_t j = 0; j < class_count; ++j) {
    target.class_weight(0, j) = s.class_weight(swap ? 1 : 0, j);
    target.class_weight(1, j) = s.class_weight(swap ? 0 : 1, j);
  }
}

// Returns null both for an index outside the structure and for a barred attribute, so callers
// refuse the two alike.
const UsedEntry* used_entry(const UsedStructure& structure, int32_t attribute) {
  if (attribute < 0 || static_cast<size_t>(attribute) >= structure.entries.size()) return nullptr;
  const UsedEntry& entry = structure.entries[attribute];
  return entry.present ? &entry : nullptr;
}

bool mark_is_set(const UsedEntry& entry, int32_t value) {
  // A value outside the attribute's range counts as used: it cannot be offered.
  if (value < 0 || static_cast<size_t>(value) >= entry.marks.size()) return true;
  return entry.marks[value] != 0;
}

}  // namespace

// The kind is checked before anything is made, since the switch below has no default. Only the
// fields that belong to the kind are copied, besides the class weights and the score.
SplitPtr copy_split(const AttributeSet& attributes, const Split& s) {
  if (s.kind != SPLIT_NOMINAL && s.kind != SPLIT_M_OF_N && s.kind != SPLIT_REAL &&
      s.kind != SPLIT_VALUE) {
    fatal_error(kLowerSystemErrorTitle, "bad split type in copy_split");
  }
  SplitPtr copy = make_split(s.kind, s.branch_count, attributes);
  copy->class_count = s.class_count;
  copy->branch_class_weight = s.branch_class_weight;
  copy->score = s.score;
  switch (s.kind) {
    case SPLIT_NOMINAL:
      copy->attribute = s.attribute;
      break;
    case SPLIT_M_OF_N:
      copy->attribute = s.attribute;
      copy->conditions = s.conditions;
      copy->sample_stamp = 1;
      break;
    case SPLIT_REAL:
      copy->attribute = s.attribute;
      copy->threshold = s.threshold;
      break;
    case SPLIT_VALUE:
      copy->attribute = s.attribute;
      copy->value = s.value;
      copy->is_boolean = s.is_boolean;
      break;
  }
  return copy;
}

// Real conditions must agree in threshold and direction, all others in value; the kind of `a`
// alone decides which fields count.
bool same_condition(const MofNCondition& a, const MofNCondition& b) {
  if (a.attribute != b.attribute) return false;
  if (a.kind == ATTR_REAL) return a.threshold == b.threshold && a.greater == b.greater;
  return a.value == b.value;
}

bool same_split(const Split& a, const Split& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SPLIT_NOMINAL:
      return a.attribute == b.attribute;
    case SPLIT_REAL:
      return a.attribute == b.attribute && a.threshold == b.threshold;
    case SPLIT_VALUE:
      return a.attribute == b.attribute && a.value == b.value;
    case SPLIT_M_OF_N: {
      if (a.attribute != b.attribute || a.conditions.size() != b.conditions.size()) return false;
      // The order of conditions does not matter. With equal sizes, finding each condition of `a`
      // in `b` is enough for equality as long as `a` holds no condition twice.
      for (const MofNCondition& condition : a.conditions) {
        const bool present =
            std::any_of(b.conditions.begin(), b.conditions.end(),
                        [&](const MofNCondition& other) { return same_condition(condition, other); });
        if (!present) return false;
      }
      return true;
    }
  }
  fatal_error(kSystemErrorTitle, "bad split type in same_split");
}

// Returns the list's own element, not a copy, so the caller shares it with the list; null when
// there is none.
SplitPtr find_same_split(const Split& s, const SplitList& list) {
  for (const SplitPtr& element : list) {
    if (same_split(s, *element)) return element;
  }
  return nullptr;
}

// An entry left not present bars its attribute from new conditions altogether, while a present
// entry has one mark per value, nonzero when that value may not be offered again.
UsedStructure build_used_structure(const AttributeSet& attributes, const ConstraintTable& table,
                                   bool do_sampling) {
  UsedStructure structure;
  structure.entries.resize(static_cast<size_t>(attributes.count));
  for (int32_t i = 0; i < attributes.count; ++i) {
    const Attribute& attribute = attributes.attributes[i];
    // The table may have fewer lists than there are attributes; the rest count as having no
    // constraints.
    const std::span<const PathConstraint> list =
        static_cast<size_t>(i) < table.lists.size() ? std::span<const PathConstraint>(table.lists[i])
                                                    : std::span<const PathConstraint>();
    bool barred = false;
    for (const PathConstraint& constraint : list) {
      if (constraint.split == nullptr) continue;
      const Split& split = *constraint.split;
      // A boolean value test on the path settles both values, so nothing is left to ask about the
      // attribute. An m-of-n test bars its attribute only when sampling is on.
      if ((split.kind == SPLIT_M_OF_N && do_sampling) ||
          (split.kind == SPLIT_VALUE && split.is_boolean)) {
        barred = true;
        break;
      }
    }
    UsedEntry& entry = structure.entries[i];
    if (barred) continue;
    entry.present = true;
    const int32_t value_count = attribute.type == ATTR_REAL ? 1 : std::max(attribute.value_count, 0);
    entry.marks.assign(static_cast<size_t>(value_count), 0);
    if (attribute.type == ATTR_REAL) {
      // A real attribute stays open even after a threshold test on the path: okay_to_add_real asks
      // only whether the entry is present and does not read this mark.
      entry.marks[0] = 1;
      continue;
    }
    // Every value test on the path marks its value, whichever branch was taken.
    for (const PathConstraint& constraint : list) {
      if (constraint.split == nullptr) continue;
      const Split& split = *constraint.split;
      if (split.kind == SPLIT_VALUE && split.value >= 0 && split.value < value_count) {
        entry.marks[split.value] = 1;
      }
    }
  }
  return structure;
}

// Makes `target` the marks of `source` plus the values tested by s, leaving `source` unchanged so
// that it can serve the next test. A target kept from an earlier call of the same size is
// overwritten in place.
void copy_and_update_used_structure(const AttributeSet& /*attributes*/, const UsedStructure& source,
                                    UsedStructure& target, const Split& s) {
  if (s.kind != SPLIT_M_OF_N) {
    fatal_error(kLowerSystemErrorTitle,
                "only m-of-n splits handled in copy_and_update_used_structure");
  }
  if (target.entries.size() != source.entries.size()) {
    target.entries.assign(source.entries.size(), UsedEntry{});
    for (size_t i = 0; i < source.entries.size(); ++i) {
      target.entries[i].present = source.entries[i].present;
    }
  }
  for (size_t i = 0; i < source.entries.size(); ++i) {
    const UsedEntry& from = source.entries[i];
    UsedEntry& to = target.entries[i];
    to.present = from.present;
    if (from.present) {
      to.marks.assign(from.marks.begin(), from.marks.end());  // reuses the storage
    } else {
      to.marks.clear();
    }
  }
  for (const MofNCondition& condition : s.conditions) {
    // Real conditions leave no mark; okay_to_add_real limits them by counting the conditions of
    // the test itself.
    if (condition.kind != ATTR_NOMINAL && condition.kind != ATTR_BOOLEAN) continue;
    if (condition.attribute < 0 || static_cast<size_t>(condition.attribute) >= target.entries.size()) {
      continue;
    }
    UsedEntry& entry = target.entries[condition.attribute];
    if (!entry.present) continue;
    if (condition.value >= 0 && static_cast<size_t>(condition.value) < entry.marks.size()) {
      entry.marks[condition.value] = 1;
    }
  }
}

void free_used_structure(const AttributeSet& /*attributes*/, UsedStructure& structure) {
  structure.entries.clear();
}

// Refuses inactive candidates, such as splits switched off because they are on the path, and
// barred attributes.
bool okay_to_add_discrete(const Split& c, const UsedStructure& structure) {
  if (c.kind != SPLIT_VALUE) fatal_error(kSystemErrorTitle, "bad split type in okay_to_add_discrete");
  if (!c.active) return false;
  const UsedEntry* entry = used_entry(structure, c.attribute);
  if (entry == nullptr) return false;
  // A boolean candidate stands for both values, so the marks are not read here; the caller must
  // check each value before offering it.
  if (c.is_boolean) return true;
  return !mark_is_set(*entry, c.value);
}

// Allows at most two conditions on one real attribute. `found` is set to the first existing one,
// or null, for threshold_compatible to compare with; it points into s.conditions and is valid only
// until that vector changes.
bool okay_to_add_real(const Split& s, const Split& c, const UsedStructure& structure,
                      const MofNCondition*& found) {
  if (c.kind != SPLIT_REAL) fatal_error(kSystemErrorTitle, "bad split type in okay_to_add_real");
  found = nullptr;
  if (!c.active || used_entry(structure, c.attribute) == nullptr) return false;
  int32_t on_attribute = 0;
  for (const MofNCondition& condition : s.conditions) {
    if (condition.attribute != c.attribute) continue;
    if (found == nullptr) found = &condition;
    ++on_attribute;
  }
  return on_attribute < 2;
}

// A second condition in the same direction must be looser than the first. Beside a not-greater
// condition at 3, a candidate at 5 passes and one at 2 does not; beside a greater condition at 3,
// 2 passes and 5 does not. Opposite directions pass at any threshold.
bool threshold_compatible(const Split& c, int32_t sense, const MofNCondition* found) {
  if (found == nullptr) return true;
  if (!found->greater && sense == 0) return c.threshold > found->threshold;
  if (found->greater && sense == 1) return c.threshold <= found->threshold;
  return true;
}

// A nonzero sense turns the test into the greater condition, so the cases that satisfy it are
// those of the split's branch 1 and the class weights are exchanged to match.
SplitPtr real_split_to_mofn(const AttributeSet& attributes, const Split& s, int32_t sense) {
  SplitPtr split = new_one_of_one(attributes, s);
  MofNCondition condition;
  condition.attribute = s.attribute;
  condition.threshold = s.threshold;
  condition.kind = ATTR_REAL;
  condition.greater = sense != 0;
  split->conditions.push_back(condition);
  copy_branch_rows(s, *split, sense != 0);
  return split;
}

// Needs s.attribute to be a valid index, since it is used unchecked to look up the attribute's
// type.
SplitPtr value_split_to_mofn(const AttributeSet& attributes, const Split& s, bool negate) {
  SplitPtr split = new_one_of_one(attributes, s);
  const Attribute& attribute = attributes.attributes[s.attribute];
  MofNCondition condition;
  condition.attribute = s.attribute;
  if (attribute.type == ATTR_BOOLEAN) {
    condition.kind = ATTR_BOOLEAN;
    // Relies on boolean values being 0 and 1: negating a test for 1 gives a test for 0.
    condition.value = negate ? 1 - s.value : s.value;
    split->conditions.push_back(condition);
  } else if (!negate) {
    condition.kind = ATTR_NOMINAL;
    condition.value = s.value;
    split->conditions.push_back(condition);
  } else {
    condition.kind = ATTR_NOMINAL;
    // "Not this value" becomes "any one of the others", which is why m stays 1. With three values
    // and s.value 1, the conditions are for 2 and then 0.
    for (int32_t u = attribute.value_count - 1; u >= 0; --u) {
      if (u == s.value) continue;
      condition.value = u;
      split->conditions.push_back(condition);
    }
  }
  copy_branch_rows(s, *split, negate);
  return split;
}

void remove_conditions_on(Split& s, int32_t attribute) {
  std::erase_if(s.conditions,
                [attribute](const MofNCondition& condition) { return condition.attribute == attribute; });
}

// Changes s in place and may bring m to 0 or below or leave no conditions. Such a test is trivial,
// and the caller has to reject it.
void simplify_mofn_split(const AttributeSet& attributes, Split& s, const UsedStructure& structure) {
  UsedStructure used;
  // Marks the conditions of s on a private copy, so the caller's structure does not change.
  copy_and_update_used_structure(attributes, structure, used, s);

  // A nominal or boolean attribute all of whose values are used: exactly one of
  // its conditions holds, so they are replaced by lowering m.
  for (int32_t i = 0; i < attributes.count && static_cast<size_t>(i) < used.entries.size(); ++i) {
    const UsedEntry& entry = used.entries[i];
    if (attributes.attributes[i].type == ATTR_REAL || !entry.present || entry.marks.empty()) continue;
    const bool all_used = std::all_of(entry.marks.begin(), entry.marks.end(),
                                      [](uint8_t mark) { return mark != 0; });
    if (!all_used) continue;
    // For example, with no marks from the path, 2 of {a=0, a=1, b=1} on boolean a and b becomes 1
    // of {b=1}: one of the two conditions on a is satisfied whatever the value.
    s.attribute -= 1;
    remove_conditions_on(s, i);
  }

  // Two real conditions on one attribute with equal thresholds: one of them
  // always holds.
  size_t position = 0;
  while (position < s.conditions.size()) {
    // Taken by value because the erase below shifts the elements while its predicate still reads
    // this condition.
    const MofNCondition condition = s.conditions[position];
    bool twin = false;
    if (condition.kind == ATTR_REAL) {
      for (size_t later = position + 1; later < s.conditions.size(); ++later) {
        const MofNCondition& other = s.conditions[later];
        if (other.attribute == condition.attribute && other.threshold == condition.threshold) {
          twin = true;
          break;
        }
      }
    }
    if (!twin) {
      ++position;
      continue;
    }
    // Both conditions of the pair go and m drops by one: 2 of {x greater than 3, x not greater
    // than 3, b=1} becomes 1 of {b=1}. `position` is not advanced, as the next condition to
    // examine has moved into its place.
    s.attribute -= 1;
    const auto behind = s.conditions.begin() + static_cast<std::ptrdiff_t>(position);
    s.conditions.erase(std::remove_if(behind, s.conditions.end(),
                                      [&](const MofNCondition& other) {
                                        return other.attribute == condition.attribute;
                                      }),
                       s.conditions.end());
  }
  free_used_structure(attributes, used);
}

}  // namespace silvix
