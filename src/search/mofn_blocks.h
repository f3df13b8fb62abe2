// Building blocks of m-of-n tests: copying and comparing splits, turning a
// single-attribute test into a 1-of-1 m-of-n test, tracking which attribute
// values a test may still use, and simplifying a test after a condition joined.
//
// An m-of-n split keeps m in `m` and its conditions in list order (element 0
// is the head; the search puts each new condition at the head). Every split
// returned here is new and owned by the caller alone. Only tests are made
// here; the counts of a converted test come from mofn_counts_from.
//
// A UsedStructure has one entry per attribute, in attribute order. An entry
// that is not `present` bars the attribute from new conditions; a present
// entry holds value_count marks (one for a real attribute, where only its
// presence matters). For a nominal or boolean attribute a mark of 1 means that
// the value is already used, by a value test on the path to the node or, in the
// copy made for one m-of-n split, by a condition of that split.
#pragma once

#include <cstdint>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "tree/split.h"

namespace silvix {

struct UsedEntry {
  bool present = false;
  std::vector<uint8_t> marks;
};

struct UsedStructure {
  // Empty until made by build_used_structure or copy_and_update_used_structure.
  std::vector<UsedEntry> entries;
};

// A new split making s's test (an m-of-n copy gets the conditions in the same
// order), the fields s's kind does not use as make_split leaves them. Fatal
// for an unknown kind.
std::shared_ptr<Split> copy_split(const AttributeSet& attributes, const Split& s);

// Makes `target` what copy_split(attributes, s) would make, reusing its storage.
void copy_split_into(const AttributeSet& attributes, const Split& s, Split& target);

// Same attribute and, for real conditions, equal threshold and sense, for the
// others equal value.
bool same_condition(const MofNCondition& a, const MofNCondition& b);

// Whether a and b are the same test; the order of m-of-n conditions does not
// matter. Fatal for an unknown kind.
bool same_split(const Split& a, const Split& b);

// The first element of the list that is the same test as s, or none.
SplitPtr find_same_split(const Split& s, const SplitList& list);

// The node's structure from the tests on its path (the table describes the path).
UsedStructure build_used_structure(const AttributeSet& attributes, const ConstraintTable& table,
                                   bool do_sampling);

// Fills `target` with the marks of `source` plus the values of every nominal or
// boolean condition of s. An empty target is first shaped like the source;
// a target shaped by an earlier call with the same source is reused as it is.
// Fatal when s is not an m-of-n split.
void copy_and_update_used_structure(const AttributeSet& attributes, const UsedStructure& source,
                                    UsedStructure& target, const Split& s);

// Empties the structure.
void free_used_structure(const AttributeSet& attributes, UsedStructure& structure);

// Whether value test c may give a condition. Fatal when c is not a SPLIT_VALUE.
bool okay_to_add_discrete(const Split& c, const UsedStructure& structure);

// Whether threshold test c may give a condition to the m-of-n split s; `found`
// is set to s's condition on c's attribute, or none. Fatal when c is not a
// SPLIT_REAL.
bool okay_to_add_real(const Split& s, const Split& c, const UsedStructure& structure,
                      const MofNCondition*& found);

// Whether a condition on c's threshold with `sense` (0 "<=", 1 ">") may join a
// test that holds `found` (or none) on the same attribute.
bool threshold_compatible(const Split& c, int32_t sense, const MofNCondition* found);

// A 1-of-1 m-of-n test on s's attribute and threshold: "<=" for sense 0 (s's
// branches in order), ">" for sense 1 (s's branches swapped).
SplitPtr real_split_to_mofn(const AttributeSet& attributes, const Split& s, int32_t sense);

// A 1-of-n m-of-n test from value test s: the same cases as s's branch 0, or,
// when negating, as s's branch 1 (for a nominal attribute one equality
// condition per other value, highest value first).
SplitPtr value_split_to_mofn(const AttributeSet& attributes, const Split& s, bool negate);

// The counts of a test converted by real_split_to_mofn or value_split_to_mofn
// from a two-branch test with these counts: the same, the two branches
// swapped when the conversion swaps them (sense 1, or negating).
SplitCounts mofn_counts_from(const SplitCounts& source, bool swapped);

// Removes every condition of s on attribute `attribute`.
void remove_conditions_on(Split& s, int32_t attribute);

// Removes redundant conditions of the m-of-n split s: all values of a nominal
// or boolean attribute used (with the node's structure), or two real
// conditions on one attribute with equal thresholds; each removal lowers m by 1.
void simplify_mofn_split(const AttributeSet& attributes, Split& s, const UsedStructure& structure);

// The second step of simplification alone: two real conditions on one
// attribute with equal thresholds are dropped with every later condition on
// that attribute, m lowered by 1 each time.
void remove_threshold_twins(Split& s);

// What simplification needs of a structure, taken once for every test
// simplified against it: by attribute, the number of its values not yet used
// (-1 for a real attribute, one without an entry or without values).
struct UsedSummary {
  std::vector<int32_t> unused;
  // The attributes with no value left.
  std::vector<int32_t> full;
};
void summarize_used_structure(const AttributeSet& attributes, const UsedStructure& structure,
                              UsedSummary& summary);

// simplify_mofn_split with the summary of `structure`, without copying it.
void simplify_mofn_split(const AttributeSet& attributes, Split& s, const UsedStructure& structure,
                         const UsedSummary& summary);

}  // namespace silvix
