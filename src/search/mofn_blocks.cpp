/*
 * Provides the operations from which the m-of-n search makes, compares, extends and shortens its
 * tests. A UsedStructure records per attribute whether it may still be used and which of its
 * values are taken. build_used_structure fills it from the path constraints, the okay_to_add
 * functions consult it before a condition is added, and simplification combines it with a test's
 * own conditions to find groups that contribute a certain hit. Simplification comes in a plain
 * form and a faster form using a UsedSummary, and the two must give the same result. A summary
 * belongs to the structure it was made from and has to be renewed when that structure changes.
 */
#include "search/mofn_blocks.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

// The test starts with m at 1 and an empty condition list, so the caller must add the conditions
// before the test is used.
std::shared_ptr<Split> new_one_of_one(const AttributeSet& attributes) {
  std::shared_ptr<Split> split = make_split(SPLIT_M_OF_N, 2, attributes);
  split->m = 1;
  return split;
}

// Null stands both for an attribute outside the structure and for a barred one. The okay_to_add
// functions refuse the candidate in either case.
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

// The conditions are copied too, so the result can be edited while the source, perhaps shared with
// a beam or candidate list, stays unchanged.
std::shared_ptr<Split> copy_split(const AttributeSet& attributes, const Split& s) {
  auto copy = std::make_shared<Split>();
  copy_split_into(attributes, s, *copy);
  return copy;
}

// Lets a caller reuse one split as scratch space, keeping the storage of its condition vector. The
// source and target must be different objects, since the target is reset before the kind's fields
// are copied.
void copy_split_into(const AttributeSet& /*attributes*/, const Split& s, Split& target) {
  if (s.kind != SPLIT_NOMINAL && s.kind != SPLIT_M_OF_N && s.kind != SPLIT_REAL &&
      s.kind != SPLIT_VALUE) {
    fatal_error(kLowercaseSystemErrorTitle, "bad split type in copy_split");
  }
  if (s.branch_count < 0) {
    fatal_error(kSystemErrorTitle, format_message("bad branch count %d in make_split", s.branch_count));
  }
  // Every field as a new split of s's kind has it, then the copied ones.
  target.kind = s.kind;
  target.branch_count = s.branch_count;
  // Fields the kind does not use are reset as well, so nothing of the target's earlier test
  // remains. For example, a former m-of-n test reused for a threshold test ends with m at 0 and no
  // conditions.
  target.attribute = 0;
  target.m = 0;
  target.conditions.clear();
  target.threshold = 0.0f;
  target.value = 0;
  target.is_boolean = false;
  switch (s.kind) {
    case SPLIT_NOMINAL:
      target.attribute = s.attribute;
      break;
    case SPLIT_M_OF_N:
      target.m = s.m;
      target.conditions.assign(s.conditions.begin(), s.conditions.end());
      break;
    case SPLIT_REAL:
      target.attribute = s.attribute;
      target.threshold = s.threshold;
      break;
    case SPLIT_VALUE:
      target.attribute = s.attribute;
      target.value = s.value;
      target.is_boolean = s.is_boolean;
      break;
  }
}

// Only a's kind is looked at, which relies on conditions on one attribute being of one kind.
// Thresholds are compared exactly, so a NaN threshold does not even match itself.
bool same_condition(const MofNCondition& a, const MofNCondition& b) {
  if (a.attribute != b.attribute) return false;
  if (a.kind == ATTR_REAL) return a.threshold == b.threshold && a.greater == b.greater;
  return a.value == b.value;
}

// The beam files its tests by test_hash, which must give equal hashes to tests found the same
// here. Loosening a comparison without changing that hash would let duplicates into the beam.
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
      if (a.m != b.m || a.conditions.size() != b.conditions.size()) return false;
      // Order does not matter, so 2-of-{a, b, c} equals 2-of-{c, a, b}. With equal sizes, checking
      // one direction is enough as long as no condition is repeated within a test.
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

// Gives the list's own element, so the caller shares that object instead of keeping an equal copy.
// The first match in list order wins, and no match gives null.
SplitPtr find_same_split(const Split& s, const SplitList& list) {
  for (const SplitPtr& element : list) {
    if (same_split(s, *element)) return element;
  }
  return nullptr;
}

// Works per attribute in two passes over its constraints: the first decides whether the attribute
// is barred, the second marks its values. A path test for value 2 of a four-valued attribute
// leaves the marks 0, 0, 1, 0.
UsedStructure build_used_structure(const AttributeSet& attributes, const ConstraintTable& table,
                                   bool do_sampling) {
  UsedStructure structure;
  structure.entries.resize(static_cast<size_t>(attributes.count));
  for (int32_t i = 0; i < attributes.count; ++i) {
    const Attribute& attribute = attributes.attributes[i];
    // An attribute beyond the end of the table counts as having no constraints.
    const std::span<const PathConstraint> list =
        static_cast<size_t>(i) < table.lists.size() ? std::span<const PathConstraint>(table.lists[i])
                                                    : std::span<const PathConstraint>();
    bool barred = false;
    for (const PathConstraint& constraint : list) {
      if (constraint.split == nullptr) continue;
      const Split& split = *constraint.split;
      // A boolean attribute tested once has nothing left to ask. An m-of-n test bars its
      // attributes only when sampling is on.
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
      // A real attribute has no values to use up. okay_to_add_real needs only the entry's
      // presence, and simplification skips real attributes by type.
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

// Produces the source's marks plus those of s's nominal and boolean conditions, leaving the source
// as it was. The target may hold marks from an earlier call but must not be the source itself.
void copy_and_update_used_structure(const AttributeSet& /*attributes*/, const UsedStructure& source,
                                    UsedStructure& target, const Split& s) {
  if (s.kind != SPLIT_M_OF_N) {
    fatal_error(kLowercaseSystemErrorTitle,
                "only m-of-n splits handled in copy_and_update_used_structure");
  }
  if (target.entries.size() != source.entries.size()) {
    target.entries.assign(source.entries.size(), UsedEntry{});
    for (size_t i = 0; i < source.entries.size(); ++i) {
      target.entries[i].present = source.entries[i].present;
    }
  }
  // Each entry is overwritten, not merged, so marks left by a previously handled test do not count
  // towards this one.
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

bool okay_to_add_discrete(const Split& c, const UsedStructure& structure) {
  if (c.kind != SPLIT_VALUE) fatal_error(kSystemErrorTitle, "bad split type in okay_to_add_discrete");
  const UsedEntry* entry = used_entry(structure, c.attribute);
  if (entry == nullptr) return false;
  // The marks are not consulted for a boolean candidate: a boolean test on the path has already
  // barred the attribute, which the null entry above catches.
  if (c.is_boolean) return true;
  return !mark_is_set(*entry, c.value);
}

// An attribute may carry at most two conditions in one test. On return, found is the first
// existing condition, or null if there is none. It points into s.conditions, so it is valid only
// until that vector changes.
bool okay_to_add_real(const Split& s, const Split& c, const UsedStructure& structure,
                      const MofNCondition*& found) {
  if (c.kind != SPLIT_REAL) fatal_error(kSystemErrorTitle, "bad split type in okay_to_add_real");
  found = nullptr;
  if (used_entry(structure, c.attribute) == nullptr) return false;
  int32_t on_attribute = 0;
  for (const MofNCondition& condition : s.conditions) {
    if (condition.attribute != c.attribute) continue;
    if (found == nullptr) found = &condition;
    ++on_attribute;
  }
  return on_attribute < 2;
}

// Restricts a second condition only when it has the same sense as the first. If found is not
// greater with threshold 5, 7 is accepted while 5 and 3 are refused; if it is greater, 5 and 3 are
// accepted and 7 is refused. Pass sense as 0 or 1, the two values compared here.
bool threshold_compatible(const Split& c, int32_t sense, const MofNCondition* found) {
  if (found == nullptr) return true;
  if (!found->greater && sense == 0) return c.threshold > found->threshold;
  if (found->greater && sense == 1) return c.threshold <= found->threshold;
  return true;
}

SplitPtr real_split_to_mofn(const AttributeSet& attributes, const Split& s, int32_t sense) {
  std::shared_ptr<Split> split = new_one_of_one(attributes);
  MofNCondition condition;
  condition.attribute = s.attribute;
  condition.threshold = s.threshold;
  condition.kind = ATTR_REAL;
  condition.greater = sense != 0;
  split->conditions.push_back(condition);
  return split;
}

// s must be a value test on an attribute within the set, as its index is used unchecked. Negation
// is expressed through conditions, since a condition itself has no negated form.
SplitPtr value_split_to_mofn(const AttributeSet& attributes, const Split& s, bool negate) {
  std::shared_ptr<Split> split = new_one_of_one(attributes);
  const Attribute& attribute = attributes.attributes[s.attribute];
  MofNCondition condition;
  condition.attribute = s.attribute;
  if (attribute.type == ATTR_BOOLEAN) {
    condition.kind = ATTR_BOOLEAN;
    // Boolean values are 0 and 1, so the opposite is 1 - value.
    condition.value = negate ? 1 - s.value : s.value;
    split->conditions.push_back(condition);
  } else if (!negate) {
    condition.kind = ATTR_NOMINAL;
    condition.value = s.value;
    split->conditions.push_back(condition);
  } else {
    condition.kind = ATTR_NOMINAL;
    // Not having a value means having one of the others, and m is 1, so any of them suffices. For
    // value 2 of four, the conditions are 3, 1 and 0, in that order.
    for (int32_t u = attribute.value_count - 1; u >= 0; --u) {
      if (u == s.value) continue;
      condition.value = u;
      split->conditions.push_back(condition);
    }
  }
  return split;
}

// Derives a negated test's counts without going through the cases again, because negation merely
// exchanges the two branches. Counts with another number of branches come back unchanged.
SplitCounts mofn_counts_from(const SplitCounts& source, bool swapped) {
  SplitCounts counts = source;
  if (!swapped || counts.branch_count != 2) return counts;
  std::swap(counts.branch_weight[0], counts.branch_weight[1]);
  const auto row = counts.branch_class_weight.begin();
  // The class weights stand branch after branch, class_count entries each. With three classes,
  // entries 0 to 2 change places with entries 3 to 5.
  std::swap_ranges(row, row + counts.class_count, row + counts.class_count);
  return counts;
}

// Leaves m alone; the caller lowers it to match the conditions taken out.
void remove_conditions_on(Split& s, int32_t attribute) {
  std::erase_if(s.conditions,
                [attribute](const MofNCondition& condition) { return condition.attribute == attribute; });
}

// If an attribute's values are 0, 1 and 2 and the path has used 0, then 2-of-{value 1, value 2, r}
// becomes 1-of-{r}. One of the first two is certain to hold, so a single further hit is needed.
void simplify_mofn_split(const AttributeSet& attributes, Split& s, const UsedStructure& structure) {
  UsedStructure used;
  copy_and_update_used_structure(attributes, structure, used, s);

  // A nominal or boolean attribute all of whose values are used: exactly one of
  // its conditions holds, so they are replaced by lowering m.
  for (int32_t i = 0; i < attributes.count && static_cast<size_t>(i) < used.entries.size(); ++i) {
    const UsedEntry& entry = used.entries[i];
    if (attributes.attributes[i].type == ATTR_REAL || !entry.present || entry.marks.empty()) continue;
    const bool all_used = std::all_of(entry.marks.begin(), entry.marks.end(),
                                      [](uint8_t mark) { return mark != 0; });
    if (!all_used) continue;
    s.m -= 1;
    remove_conditions_on(s, i);
  }

  // Done after the discrete attributes and independent of the marks, as it looks only at the
  // conditions left in s.
  remove_threshold_twins(s);
  free_used_structure(attributes, used);
}

// For instance, 2-of-{x greater 3, b, x not greater 3} becomes 1-of-{b}.
void remove_threshold_twins(Split& s) {
  // Two real conditions on one attribute with equal thresholds: one of them
  // always holds.
  size_t position = 0;
  while (position < s.conditions.size()) {
    // A copy, not a reference: the removal below moves elements over this position while its
    // predicate still reads the attribute.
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
    // The pair gives one certain hit, so m falls by one although both conditions go. The position
    // is not advanced, because the next remaining condition has moved into it.
    s.m -= 1;
    const auto behind = s.conditions.begin() + static_cast<std::ptrdiff_t>(position);
    s.conditions.erase(std::remove_if(behind, s.conditions.end(),
                                      [&](const MofNCondition& other) {
                                        return other.attribute == condition.attribute;
                                      }),
                       s.conditions.end());
  }
}

// Prepares what the faster simplification needs, so that many tests can be simplified against one
// structure without copying it. An unused count of -1 means the attribute is left out (real,
// barred or without values), which must stay distinct from 0, meaning used up.
void summarize_used_structure(const AttributeSet& attributes, const UsedStructure& structure,
                              UsedSummary& summary) {
  const size_t count = std::min(static_cast<size_t>(std::max(attributes.count, 0)), structure.entries.size());
  summary.unused.assign(count, -1);
  summary.full.clear();
  for (size_t i = 0; i < count; ++i) {
    const UsedEntry& entry = structure.entries[i];
    if (attributes.attributes[i].type == ATTR_REAL || !entry.present || entry.marks.empty()) continue;
    const int32_t unused = static_cast<int32_t>(std::count(entry.marks.begin(), entry.marks.end(), 0));
    summary.unused[i] = unused;
    if (unused == 0) summary.full.push_back(static_cast<int32_t>(i));
  }
}

namespace {

// Whether condition k of s marks a value of its attribute that the structure
// leaves unused.
bool marks_unused_value(const Split& s, size_t k, const UsedStructure& structure, const UsedSummary& summary) {
  const MofNCondition& condition = s.conditions[k];
  if (condition.kind != ATTR_NOMINAL && condition.kind != ATTR_BOOLEAN) return false;
  if (condition.attribute < 0 || static_cast<size_t>(condition.attribute) >= summary.unused.size()) return false;
  // This also guards the access below: a positive count exists only for an attribute with an entry
  // and marks.
  if (summary.unused[condition.attribute] <= 0) return false;
  const std::vector<uint8_t>& marks = structure.entries[condition.attribute].marks;
  return condition.value >= 0 && static_cast<size_t>(condition.value) < marks.size() &&
         marks[condition.value] == 0;
}

}  // namespace

// Gives the plain form's result without copying the structure, by keeping sets of conditions as
// bit masks. The summary must have been made from this same structure.
void simplify_mofn_split(const AttributeSet& attributes, Split& s, const UsedStructure& structure,
                         const UsedSummary& summary) {
  if (s.kind != SPLIT_M_OF_N) {
    fatal_error(kLowercaseSystemErrorTitle, "only m-of-n splits handled in copy_and_update_used_structure");
  }
  // Condition masks below hold one bit per condition.
  constexpr size_t kMaskBits = 64;
  const size_t n = s.conditions.size();
  // Shifting a 64-bit mask by 64 or more is undefined, so longer tests take the plain form.
  if (n > kMaskBits) {
    simplify_mofn_split(attributes, s, structure);
    return;
  }
  // The conditions that mark an unused value not marked by an earlier one.
  uint64_t first_marks = 0;
  // Repeats are left out so that the count below is of distinct values. For conditions on values
  // 1, 1 and 2, all unused so far, bits 0 and 2 are set.
  for (size_t k = 0; k < n; ++k) {
    if (!marks_unused_value(s, k, structure, summary)) continue;
    bool repeated = false;
    for (size_t earlier = 0; earlier < k && !repeated; ++earlier) {
      repeated = (first_marks >> earlier & 1u) != 0 &&
                 s.conditions[earlier].attribute == s.conditions[k].attribute &&
                 s.conditions[earlier].value == s.conditions[k].value;
    }
    if (!repeated) first_marks |= uint64_t{1} << k;
  }
  // An attribute is used up when the structure left it no value, or when the
  // conditions mark every value it left.
  uint64_t removed = 0;
  // Starts from the attributes the structure alone has used up. The plain form lowers m for these
  // too, whether or not s has conditions on them.
  int32_t used_up = static_cast<int32_t>(summary.full.size());
  for (size_t k = 0; k < n; ++k) {
    const int32_t attribute = s.conditions[k].attribute;
    if (attribute >= 0 && static_cast<size_t>(attribute) < summary.unused.size() && summary.unused[attribute] == 0) {
      removed |= uint64_t{1} << k;
    }
    if ((first_marks >> k & 1u) == 0) continue;
    // Counted at the attribute's first marking condition.
    bool seen = false;
    for (size_t earlier = 0; earlier < k && !seen; ++earlier) {
      seen = (first_marks >> earlier & 1u) != 0 && s.conditions[earlier].attribute == attribute;
    }
    if (seen) continue;
    // Counting can begin at k, since no earlier condition marks a value of this attribute.
    int32_t marked = 0;
    for (size_t later = k; later < n; ++later) {
      if ((first_marks >> later & 1u) != 0 && s.conditions[later].attribute == attribute) ++marked;
    }
    if (marked != summary.unused[attribute]) continue;
    ++used_up;
    // Takes out every condition on the attribute, including repeats and those on values the path
    // had already used, as remove_conditions_on does in the plain form.
    for (size_t other = 0; other < n; ++other) {
      if (s.conditions[other].attribute == attribute) removed |= uint64_t{1} << other;
    }
  }
  s.m -= used_up;
  if (removed != 0) {
    // Closes the gaps in place. Since kept does not exceed k, no condition is overwritten before
    // it is read, and the survivors keep their order, which backfitting relies on to tell older
    // conditions from newer ones.
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
      if ((removed >> k & 1u) == 0) s.conditions[kept++] = s.conditions[k];
    }
    s.conditions.resize(kept);
  }
  remove_threshold_twins(s);
}

}  // namespace silvix
