// The extension operators of the m-of-n split search and what they count with.
//
// An operator grows a member of the beam by one condition taken from each
// eligible candidate test (m kept, or m raised with it) and admits a grown
// test into the new beam when it is non-trivial after simplification, has
// min_objects weight in both branches, differs significantly from its parent
// (chi-square at mofn_level) and is no duplicate. An extension is built and
// counted in the tally's scratch test and becomes a new test only when it
// passes. A tally describes one member over one node's cases, so that an
// extension is counted by testing its new condition alone, or read from the
// sweeps, which count every threshold or value of an attribute at once. One
// tally serves one thread; several tallies of a node may share one sweep plan.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/options.h"
#include "search/mofn_beam.h"
#include "search/mofn_blocks.h"
#include "search/split_evaluation.h"
#include "search/threshold_sweep.h"
#include "search/value_sweep.h"
#include "tree/model.h"

namespace silvix {

// What the extension sweeps of one node share, made once per node and only
// read from then on, so that the tallies of several threads share it: the
// candidate list the thresholds were taken from, by attribute the sorted cases
// and the candidates' thresholds (ascending), and by candidate its place in its
// attribute's thresholds, or -1. `columns` points into the node's store of
// sorted columns, or into the presorted examples it reads, when the plan is
// made with one (into `own_columns` otherwise); that store and those examples
// must then stay as they are, neither resized nor cleared nor re-sorted, for
// as long as the plan is used. Making the plan sorts every
// column it needs into the store first, so that nothing else has to add to
// the store during the search.
struct SweepPlan {
  const SplitList* candidates = nullptr;
  std::vector<const SortedColumn*> columns;
  std::vector<SortedColumn> own_columns;
  std::vector<std::vector<float>> thresholds;
  std::vector<int32_t> slot;
};

// Counts of the extensions of one member by the conditions of the candidate
// list, swept attribute by attribute: the threshold conditions over the
// node's cases sorted by value (see threshold_sweep.h), the value conditions
// on a nominal or boolean attribute by bucketing the cases by value (see
// value_sweep.h). Prepared once per node, and only when the sweep's counts
// are exact; each sweep serves every threshold of an attribute for one
// direction and one m, or every value of an attribute for one m, and stays
// valid until the next tally. The plan may be shared with other tallies of
// the same node.
struct ExtensionSweep {
  bool enabled = false;
  std::shared_ptr<const SweepPlan> plan;
  // By direction (1: ">"): the swept rows of one attribute's thresholds, the
  // attribute and the m they were swept for (-1: none). The candidates come
  // an attribute at a time, so one attribute's rows per direction serve them
  // all.
  std::array<std::vector<int32_t>, 2> rows;
  std::array<int32_t, 2> rows_attribute = {-1, -1};
  std::array<int32_t, 2> rows_m = {-1, -1};
  // By nominal or boolean attribute: the swept rows of its value conditions,
  // row v for "= v", and the m they were swept for (-1: none).
  std::vector<std::vector<int32_t>> value_rows;
  std::vector<int32_t> value_rows_m;
  // What the value sweeps of the tallied member share, for one m.
  ValueSweepBasis value_basis;
  // The extension being offered, when its counts are swept: its new head
  // condition, its m and its row.
  const int32_t* offered = nullptr;
  MofNCondition offered_condition;
  int32_t offered_m = 0;
};

// What counting the extensions of one member reuses: the node's cases in
// counting order and, per case, how many of the member's conditions hold and
// how many cannot be tested (value missing). An extension that keeps all of
// the member's conditions and adds one is then counted by testing the new
// condition alone, or read from the sweep when that is prepared.
// `branches` is scratch space, and so are `grown` and `grown_counts`, where
// the operators build and count each extension (a member is made only of one
// that passes). `summary` summarizes the structure `summarized` points to
// (the member's), when set. The operators take conditions from the candidates
// first_candidate .. last_candidate - 1 (all of them unless narrowed).
struct MemberTally {
  const NodeCaseList* cases = nullptr;
  std::vector<int32_t> satisfied;
  std::vector<int32_t> skipped;
  std::vector<int32_t> branches;
  ExtensionSweep sweep;
  Split grown;
  SplitCounts grown_counts;
  UsedSummary summary;
  const UsedStructure* summarized = nullptr;
  size_t first_candidate = 0;
  size_t last_candidate = SIZE_MAX;
};

// Fills the tally for `member` over `cases` (reusing its storage); the
// sweep's rows are out of date from then on.
void tally_member(const Split& member, const NodeCaseList& cases, MemberTally& tally);

// Prepares the tally's sweep for the extensions by `candidates` over `cases`,
// or leaves it disabled when its counts would not be exact. The sorted
// columns come from `store` (kept for these cases) when given, which must not
// change while the tally is used (see SweepPlan).
void prepare_extension_sweep(const AttributeSet& attributes, const NodeCaseList& cases,
                             const SplitList& candidates, MemberTally& tally,
                             SortedColumns* store = nullptr);

// Prepares `tally`'s sweep to share the plan of `prepared`'s, a tally prepared
// for the same cases and candidates; touches nothing `prepared` holds, so
// other threads may read it meanwhile.
void share_extension_sweep(const AttributeSet& attributes, const MemberTally& prepared, MemberTally& tally);

// An operator builds the extensions of `member` by one condition from each
// eligible candidate and hands each to admit_candidate with `new_beam`.
// `structure` is the member's own used structure; `tally` describes the
// member, or is none.
using MofNOperator = void (*)(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                              const ScoredSplit& member, const SplitList& candidates, const UsedStructure& structure,
                              MemberTally* tally);

// m-of-n to m-of-(n+1).
void add_condition_keep_m(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                          const ScoredSplit& member, const SplitList& candidates, const UsedStructure& structure,
                          MemberTally* tally);

// m-of-n to (m+1)-of-(n+1).
void add_condition_raise_m(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                           const ScoredSplit& member, const SplitList& candidates, const UsedStructure& structure,
                           MemberTally* tally);

// The operator of a table entry.
MofNOperator mofn_operator(MofNOperatorKind kind);

// Simplifies s, counts and scores it and inserts it into `new_beam` when it
// passes the tests above; otherwise drops it. A tally, when given, must
// describe `parent`, and s must be a copy of the parent's test with one new
// condition at the head (as the operators make it).
void admit_candidate(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                     const UsedStructure& structure, Split s, const ScoredSplit& parent, MemberTally* tally = nullptr);

// The tests of admit_candidate on s, which is simplified in place and counted
// into `counts`: its score when it is to be inserted, none otherwise.
std::optional<float> candidate_passes(const NodeCases& cases, const SearchSettings& options,
                                      const UsedStructure& structure, Split& s, SplitCounts& counts,
                                      const ScoredSplit& parent, MemberTally* tally);

// True when the class weights of a test's branch 0 (`counts`) differ from those
// of its parent's branch 0 at level options.mofn_level (chi-square, equal
// totals form).
bool mofn_significant(const AttributeSet& attributes, const SplitCounts& parent, const SplitCounts& counts,
                      const SearchSettings& options);

}  // namespace silvix
