#include "induction/mofn_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "core/error.h"
#include "core/thread_pool.h"
#include "induction/backfit.h"
#include "induction/mofn_legibility.h"
#include "sampling/statistics.h"
#include "tree/split.h"

namespace silvix {

namespace {

bool has_used_entry(const UsedStructure& used, int32_t attribute) {
  return attribute >= 0 && static_cast<size_t>(attribute) < used.entries.size() &&
         used.entries[attribute].present;
}

// The mark of `value` in the structure's entry for `attribute` (present).
bool value_used(const UsedStructure& structure, int32_t attribute, int32_t value) {
  const std::vector<uint8_t>& marks = structure.entries[attribute].marks;
  if (value < 0 || static_cast<size_t>(value) >= marks.size()) return true;
  return marks[value] != 0;
}

// The extension of `member` by one new head condition, m raised when asked.
void offer_extension(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                     const ScoredSplit& member, const UsedStructure& structure, bool raise_m,
                     const MofNCondition& condition, MemberTally* tally) {
  if (tally == nullptr) {
    Split grown;
    copy_split_into(cases.attributes, *member.test, grown);
    if (raise_m) grown.m += 1;
    grown.conditions.insert(grown.conditions.begin(), condition);
    admit_candidate(cases, options, new_beam, structure, std::move(grown), member, tally);
    return;
  }
  Split& grown = tally->grown;
  copy_split_into(cases.attributes, *member.test, grown);
  if (raise_m) grown.m += 1;
  grown.conditions.insert(grown.conditions.begin(), condition);
  const std::optional<float> score =
      candidate_passes(cases, options, structure, grown, tally->grown_counts, member, tally);
  if (score) beam_insert(ScoredSplit{std::make_shared<const Split>(grown), tally->grown_counts, *score}, new_beam);
}

// The swept row of the extension of the tallied member by `condition` (the
// threshold of candidate `index`) with m `m`, sweeping its attribute and
// direction first when the rows are not yet for this member and m; none when
// the sweep does not serve the candidate.
const int32_t* swept_extension(const AttributeSet& attributes, const SplitList& candidates,
                               size_t index, const MofNCondition& condition, int32_t m,
                               MemberTally* tally) {
  // A test with m below 1 is refused before it is counted.
  if (tally == nullptr || tally->cases == nullptr || m < 1) return nullptr;
  ExtensionSweep& sweep = tally->sweep;
  if (!sweep.enabled || sweep.plan == nullptr) return nullptr;
  const SweepPlan& plan = *sweep.plan;
  if (plan.candidates != &candidates || index >= plan.slot.size()) return nullptr;
  const int32_t slot = plan.slot[index];
  if (slot < 0) return nullptr;
  const int32_t attribute = condition.attribute;
  const size_t direction = condition.greater ? 1 : 0;
  const int32_t class_count = attributes.class_count;
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  std::vector<int32_t>& rows = sweep.rows[direction];
  if (sweep.rows_attribute[direction] != attribute || sweep.rows_m[direction] != m) {
    const std::vector<float>& thresholds = plan.thresholds[attribute];
    rows.assign(thresholds.size() * row_size, 0);
    sweep_mofn_extensions(*plan.columns[attribute], tally->cases->classes, class_count, tally->satisfied,
                          tally->skipped, m, condition.greater, thresholds, rows, tally->cases->example_count);
    sweep.rows_attribute[direction] = attribute;
    sweep.rows_m[direction] = m;
  }
  return rows.data() + static_cast<size_t>(slot) * row_size;
}

// The swept row of the extension of the tallied member by the value condition
// `condition` with m `m`, sweeping its attribute first when the rows are not
// yet for this member and m; none when the sweep does not serve it.
const int32_t* swept_value_extension(const AttributeSet& attributes, const MofNCondition& condition, int32_t m,
                                     MemberTally* tally) {
  if (tally == nullptr || tally->cases == nullptr || m < 1) return nullptr;
  ExtensionSweep& sweep = tally->sweep;
  const int32_t attribute = condition.attribute;
  if (!sweep.enabled || attribute < 0 || static_cast<size_t>(attribute) >= sweep.value_rows.size()) return nullptr;
  const Attribute& tested = attributes.attributes[attribute];
  if (tested.type != ATTR_NOMINAL && tested.type != ATTR_BOOLEAN) return nullptr;
  const int32_t value_count = tested.value_count;
  if (condition.value < 0 || condition.value >= value_count) return nullptr;
  const int32_t class_count = attributes.class_count;
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  std::vector<int32_t>& rows = sweep.value_rows[attribute];
  if (sweep.value_rows_m[attribute] != m) {
    const NodeCaseList& cases = *tally->cases;
    if (sweep.value_basis.m != m) {
      prepare_value_sweep(cases.classes, class_count, tally->satisfied, tally->skipped, m, cases.example_count,
                          sweep.value_basis);
    }
    rows.resize(static_cast<size_t>(value_count) * row_size);
    sweep_value_extensions(cases.columns[attribute], cases.classes, class_count, tally->satisfied, tally->skipped,
                           sweep.value_basis, value_count, rows, cases.example_count);
    sweep.value_rows_m[attribute] = m;
  }
  return rows.data() + static_cast<size_t>(condition.value) * row_size;
}

// offer_extension with the counts of `row` (swept for the extension), when given.
void offer_with_row(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                    const ScoredSplit& member, const UsedStructure& structure, bool raise_m,
                    const MofNCondition& condition, MemberTally* tally, const int32_t* row, int32_t m) {
  if (row != nullptr) {
    tally->sweep.offered = row;
    tally->sweep.offered_condition = condition;
    tally->sweep.offered_m = m;
  }
  offer_extension(cases, options, new_beam, member, structure, raise_m, condition, tally);
  if (tally != nullptr) tally->sweep.offered = nullptr;
}

// offer_extension with the swept counts of the extension by the threshold
// condition of candidate `index`, when there are some.
void offer_swept_extension(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                           const ScoredSplit& member, const SplitList& candidates, size_t index,
                           const UsedStructure& structure, bool raise_m,
                           const MofNCondition& condition, MemberTally* tally) {
  const int32_t m = member.test->m + (raise_m ? 1 : 0);
  const int32_t* row = swept_extension(cases.attributes, candidates, index, condition, m, tally);
  offer_with_row(cases, options, new_beam, member, structure, raise_m, condition, tally, row, m);
}

// The same for a value condition.
void offer_value_extension(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                           const ScoredSplit& member, const UsedStructure& structure, bool raise_m,
                           const MofNCondition& condition, MemberTally* tally) {
  const int32_t m = member.test->m + (raise_m ? 1 : 0);
  const int32_t* row = swept_value_extension(cases.attributes, condition, m, tally);
  offer_with_row(cases, options, new_beam, member, structure, raise_m, condition, tally, row, m);
}

void add_condition(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                   const ScoredSplit& member, const SplitList& candidates,
                   const UsedStructure& structure, bool raise_m, MemberTally* tally) {
  const size_t first = tally != nullptr ? tally->first_candidate : 0;
  const size_t last = tally != nullptr ? std::min(tally->last_candidate, candidates.size()) : candidates.size();
  for (size_t index = first; index < last; ++index) {
    const Split& candidate = *candidates[index];
    MofNCondition condition;
    condition.attribute = candidate.attribute;
    if (candidate.kind == SPLIT_REAL) {
      const MofNCondition* found = nullptr;
      if (!okay_to_add_real(*member.test, candidate, structure, found)) continue;
      // Copied: `found` points into the member, which the offers leave alone.
      condition.kind = ATTR_REAL;
      condition.threshold = candidate.threshold;
      if (found == nullptr || threshold_compatible(candidate, 0, found)) {
        condition.greater = false;
        if (legible_extension(*member.test, condition, options)) {
          offer_swept_extension(cases, options, new_beam, member, candidates, index, structure,
                                raise_m, condition, tally);
        }
      }
      if (found == nullptr || threshold_compatible(candidate, 1, found)) {
        condition.greater = true;
        if (legible_extension(*member.test, condition, options)) {
          offer_swept_extension(cases, options, new_beam, member, candidates, index, structure,
                                raise_m, condition, tally);
        }
      }
    } else if (candidate.is_boolean) {
      if (!okay_to_add_discrete(candidate, structure)) continue;
      condition.kind = ATTR_BOOLEAN;
      for (int32_t value = 0; value <= 1; ++value) {
        if (value_used(structure, candidate.attribute, value)) continue;
        condition.value = value;
        if (!legible_extension(*member.test, condition, options)) continue;
        offer_value_extension(cases, options, new_beam, member, structure, raise_m, condition, tally);
      }
    } else {
      if (!okay_to_add_discrete(candidate, structure)) continue;
      condition.kind = ATTR_NOMINAL;
      condition.value = candidate.value;
      if (!legible_extension(*member.test, condition, options)) continue;
      offer_value_extension(cases, options, new_beam, member, structure, raise_m, condition, tally);
    }
  }
}

// Whether the offered swept row counts s: s still has the offered head
// condition and m (simplification may have changed either).
bool swept_row_matches(const ExtensionSweep& sweep, const Split& s) {
  if (sweep.offered == nullptr || s.conditions.empty() || s.m != sweep.offered_m) return false;
  const MofNCondition& head = s.conditions.front();
  const MofNCondition& offered = sweep.offered_condition;
  if (head.kind != offered.kind || head.attribute != offered.attribute) return false;
  if (head.kind == ATTR_REAL) return head.greater == offered.greater && head.threshold == offered.threshold;
  return head.value == offered.value;
}

// The fewest candidates a run of candidates on a thread holds.
constexpr size_t kFewestRunCandidates = 8;

}  // namespace

void add_condition_keep_m(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                          const ScoredSplit& member, const SplitList& candidates,
                          const UsedStructure& structure, MemberTally* tally) {
  add_condition(cases, options, new_beam, member, candidates, structure, false, tally);
}

void add_condition_raise_m(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                           const ScoredSplit& member, const SplitList& candidates,
                           const UsedStructure& structure, MemberTally* tally) {
  add_condition(cases, options, new_beam, member, candidates, structure, true, tally);
}

MofNOperator mofn_operator(MofNOperatorKind kind) {
  switch (kind) {
    case MOFN_ADD_CONDITION_KEEP_M:
      return add_condition_keep_m;
    case MOFN_ADD_CONDITION_RAISE_M:
      return add_condition_raise_m;
  }
  fatal_error(kSystemErrorTitle, "bad operator in the m-of-n operator table");
}

bool mofn_significant(const AttributeSet& attributes, const SplitCounts& parent, const SplitCounts& s,
                      const InductionOptions& options) {
  const int32_t class_count = attributes.class_count;
  if (parent.branch_class_weight.size() < static_cast<size_t>(class_count) ||
      s.branch_class_weight.size() < static_cast<size_t>(class_count)) {
    fatal_error(kSystemErrorTitle, "class weights missing in mofn_significant");
  }
  const std::span<const float> parent_bins(parent.branch_class_weight.data(),
                                           static_cast<size_t>(class_count));
  const std::span<const float> new_bins(s.branch_class_weight.data(),
                                        static_cast<size_t>(class_count));
  const ChiSquareResult result = chi_square_two_sample(parent_bins, new_bins, class_count, 0);
  return result.prob < options.mofn_level;
}

namespace {

// Sets the tally's own swept rows up for `plan`, which it then uses.
void reset_swept_rows(const AttributeSet& attributes, std::shared_ptr<const SweepPlan> plan, ExtensionSweep& sweep) {
  const size_t attribute_count = static_cast<size_t>(attributes.count);
  sweep.plan = std::move(plan);
  sweep.offered = nullptr;
  sweep.rows_attribute = {-1, -1};
  sweep.rows_m = {-1, -1};
  sweep.value_rows.assign(attribute_count, {});
  sweep.value_rows_m.assign(attribute_count, -1);
  sweep.value_basis.m = -1;
  sweep.enabled = true;
}

}  // namespace

void prepare_extension_sweep(const AttributeSet& attributes, const NodeCaseList& cases,
                             const SplitList& candidates, MemberTally& tally, SortedColumns* store) {
  ExtensionSweep& sweep = tally.sweep;
  sweep.enabled = false;
  sweep.plan.reset();
  sweep.offered = nullptr;
  if (!counts_are_exact(attributes, cases.weights, cases.classes)) return;
  const size_t attribute_count = static_cast<size_t>(attributes.count);
  auto plan = std::make_shared<SweepPlan>();
  plan->candidates = &candidates;
  plan->columns.assign(attribute_count, nullptr);
  plan->thresholds.assign(attribute_count, {});
  plan->slot.assign(candidates.size(), -1);
  // The candidates served, by attribute and then by rising threshold.
  std::vector<size_t> served;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Split& candidate = *candidates[i];
    if (candidate.kind != SPLIT_REAL || std::isnan(candidate.threshold) || candidate.attribute < 0 ||
        candidate.attribute >= attributes.count ||
        attributes.attributes[candidate.attribute].type != ATTR_REAL) {
      continue;
    }
    served.push_back(i);
  }
  std::stable_sort(served.begin(), served.end(), [&](size_t a, size_t b) {
    const Split& x = *candidates[a];
    const Split& y = *candidates[b];
    if (x.attribute != y.attribute) return x.attribute < y.attribute;
    return x.threshold < y.threshold;
  });
  for (size_t i : served) {
    const Split& candidate = *candidates[i];
    std::vector<float>& thresholds = plan->thresholds[candidate.attribute];
    plan->slot[i] = static_cast<int32_t>(thresholds.size());
    thresholds.push_back(candidate.threshold);
  }
  if (store == nullptr) {
    plan->own_columns.resize(attribute_count);
    for (size_t a = 0; a < attribute_count; ++a) {
      if (plan->thresholds[a].empty()) continue;
      sort_column(cases.examples, static_cast<int32_t>(a), plan->own_columns[a]);
      plan->columns[a] = &plan->own_columns[a];
    }
  } else {
    // Every column the plan points to is in the store before the first
    // pointer is taken: filling the store may move its columns, and once they
    // are all there looking them up changes nothing.
    reserve_sorted_columns(*store, cases.examples.size(), attributes.count);
    SortedColumn unused;
    for (size_t a = 0; a < attribute_count; ++a) {
      if (!plan->thresholds[a].empty()) node_sorted_column(cases.examples, static_cast<int32_t>(a), store, unused);
    }
    for (size_t a = 0; a < attribute_count; ++a) {
      if (plan->thresholds[a].empty()) continue;
      plan->columns[a] = &node_sorted_column(cases.examples, static_cast<int32_t>(a), store, unused);
    }
  }
  reset_swept_rows(attributes, std::move(plan), sweep);
}

void share_extension_sweep(const AttributeSet& attributes, const MemberTally& prepared, MemberTally& tally) {
  tally.cases = prepared.cases;
  if (!prepared.sweep.enabled || prepared.sweep.plan == nullptr) {
    tally.sweep.enabled = false;
    tally.sweep.plan.reset();
    tally.sweep.offered = nullptr;
    return;
  }
  reset_swept_rows(attributes, prepared.sweep.plan, tally.sweep);
}

void tally_member(const Split& member, const NodeCaseList& cases, MemberTally& tally) {
  const size_t count = cases.examples.size();
  tally.sweep.rows_m = {-1, -1};
  std::fill(tally.sweep.value_rows_m.begin(), tally.sweep.value_rows_m.end(), -1);
  tally.sweep.value_basis.m = -1;
  tally.sweep.offered = nullptr;
  if (tally.cases != &cases) tally.sweep.enabled = false;
  tally.cases = &cases;
  tally.satisfied.assign(count, 0);
  tally.skipped.assign(count, 0);
  for (const MofNCondition& condition : member.conditions) {
    const std::vector<AttributeValue>& column = cases.columns[condition.attribute];
    for (size_t i = 0; i < count; ++i) {
      const ConditionOutcome outcome = test_condition(condition, column[i]);
      if (outcome.missing) {
        ++tally.skipped[i];
      } else if (outcome.holds) {
        ++tally.satisfied[i];
      }
    }
  }
}

void admit_candidate(const NodeCases& cases, const InductionOptions& options, Beam& new_beam,
                     const UsedStructure& structure, Split s, const ScoredSplit& parent,
                     MemberTally* tally) {
  SplitCounts counts;
  const std::optional<float> score = candidate_passes(cases, options, structure, s, counts, parent, tally);
  if (score) beam_insert(ScoredSplit{std::make_shared<const Split>(std::move(s)), std::move(counts), *score}, new_beam);
}

std::optional<float> candidate_passes(const NodeCases& cases, const InductionOptions& options,
                                      const UsedStructure& structure, Split& s, SplitCounts& counts,
                                      const ScoredSplit& parent, MemberTally* tally) {
  const int32_t m_before = s.m;
  const size_t conditions_before = s.conditions.size();
  if (tally != nullptr && tally->summarized == &structure) {
    simplify_mofn_split(cases.attributes, s, structure, tally->summary);
  } else {
    simplify_mofn_split(cases.attributes, s, structure);
  }
  // m can fall below 0 only through repeated simplification; such a test is
  // as trivial as one with m 0.
  if (s.m <= 0 || s.conditions.empty()) return std::nullopt;
  const bool one_new_condition = s.m == m_before &&
                                 s.conditions.size() == conditions_before &&
                                 conditions_before == parent.test->conditions.size() + 1;
  const NodeCaseList* list = tally != nullptr ? tally->cases : nullptr;
  // The branch of every listed case, when known.
  const std::vector<int32_t>* branches = nullptr;
  bool swept = false;
  std::optional<float> score;
  // With unit weights, how many listed training examples go to branch 0, to
  // branch 1 and to neither, when counted.
  std::optional<std::array<int64_t, 3>> trained;
  if (list != nullptr && one_new_condition && swept_row_matches(tally->sweep, s)) {
    // The sweep counted this extension.
    const int32_t* training = tally->sweep.offered + swept_training_offset(cases.attributes.class_count);
    trained = {training[0], training[1], training[2]};
    store_swept_counts(tally->sweep.offered, cases.attributes.class_count, counts);
    swept = true;
  } else if (list != nullptr && one_new_condition) {
    // The parent's conditions are tallied: only the new head condition is tested.
    const MofNCondition& added = s.conditions.front();
    const std::vector<AttributeValue>& column = list->columns[added.attribute];
    const int32_t m = s.m;
    tally->branches.resize(list->examples.size());
    for (size_t i = 0; i < list->examples.size(); ++i) {
      const ConditionOutcome outcome = test_condition(added, column[i]);
      tally->branches[i] = mofn_branch_from_totals(tally->satisfied[i] + (outcome.holds ? 1 : 0),
                                          tally->skipped[i] + (outcome.missing ? 1 : 0), m);
    }
    count_split_with_branches(cases, *list, tally->branches, s, counts);
    branches = &tally->branches;
  } else if (list != nullptr) {
    // Simplification changed more than the head: every condition of the
    // test is tested on the listed columns, as routing would test it.
    tally->branches.resize(list->examples.size());
    for (size_t i = 0; i < list->examples.size(); ++i) {
      int32_t satisfied = 0;
      int32_t skipped = 0;
      for (const MofNCondition& condition : s.conditions) {
        const ConditionOutcome outcome = test_condition(condition, list->columns[condition.attribute][i]);
        if (outcome.missing) {
          ++skipped;
        } else if (outcome.holds) {
          ++satisfied;
        }
      }
      tally->branches[i] = mofn_branch_from_totals(satisfied, skipped, s.m);
    }
    count_split_with_branches(cases, *list, tally->branches, s, counts);
    branches = &tally->branches;
  } else {
    score = evaluate_split(cases, options, s, counts);
  }
  if (branches != nullptr && tally->sweep.enabled) {
    int64_t by_branch[3] = {0, 0, 0};
    for (size_t i = 0; i < list->example_count; ++i) {
      const int32_t branch = tally->branches[i];
      ++by_branch[branch == kUndeterminedBranch ? 2 : branch == 0 ? 0 : 1];
    }
    trained = {by_branch[0], by_branch[1], by_branch[2]};
  }
  // The checks go cheapest first; a candidate is scored once it passes them
  // all, since only the beam reads the score.
  if (!split_has_min_objects(counts, options.min_objects)) return std::nullopt;
  const std::optional<bool> counted =
      options.do_sampling && trained
          ? counted_examples_reach_min_objects(counts, (*trained)[0], (*trained)[1], (*trained)[2],
                                               cases.examples.count, options)
          : std::nullopt;
  if (counted && !*counted) return std::nullopt;
  if (!mofn_significant(cases.attributes, parent.counts, counts, options)) return std::nullopt;
  if (options.do_sampling && !counted) {
    bool reach = false;
    if (swept) {
      // A case's branch from the tally and the new head condition, as far as the check goes.
      const MofNCondition& added = s.conditions.front();
      const std::vector<AttributeValue>& column = list->columns[added.attribute];
      const int32_t m = s.m;
      reach = listed_cases_reach_min_objects(counts, *list, cases.examples.count, options, [&](size_t i) {
        const ConditionOutcome outcome = test_condition(added, column[i]);
        return mofn_branch_from_totals(tally->satisfied[i] + (outcome.holds ? 1 : 0),
                                       tally->skipped[i] + (outcome.missing ? 1 : 0), m);
      });
    } else if (list != nullptr) {
      reach = listed_examples_reach_min_objects(s, counts, *list, branches, cases.examples.count, options);
    } else {
      reach = examples_reach_min_objects(s, counts, cases.examples, cases.weights, options, cases.reached);
    }
    if (!reach) return std::nullopt;
  }
  if (!score) score = score_counted_split(cases, options, counts);
  return score;
}

namespace {

uint64_t mix_bits(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The bits of a real that compares equal, -0 and 0 alike.
uint64_t real_bits(float value) {
  if (value == 0.0f) value = 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t condition_hash(const MofNCondition& condition) {
  const uint64_t attribute = mix_bits(static_cast<uint32_t>(condition.attribute));
  if (condition.kind == ATTR_REAL) {
    return mix_bits(attribute ^ (real_bits(condition.threshold) << 1) ^ (condition.greater ? 1 : 0));
  }
  return mix_bits(attribute ^ (static_cast<uint64_t>(static_cast<uint32_t>(condition.value)) << 32));
}

// A hash that every test same_split finds the same as s shares, the order of
// m-of-n conditions aside; none for a test that same_split may find the same
// as tests of other hashes: an m-of-n test holding one condition twice, or a
// test of no known kind.
std::optional<uint64_t> test_hash(const Split& s) {
  const uint64_t kind = mix_bits(static_cast<uint64_t>(s.kind) + 1);
  const uint64_t attribute = mix_bits(static_cast<uint32_t>(s.attribute));
  switch (s.kind) {
    case SPLIT_NOMINAL:
      return mix_bits(kind ^ attribute);
    case SPLIT_REAL:
      return mix_bits(kind ^ attribute ^ (real_bits(s.threshold) << 32));
    case SPLIT_VALUE:
      return mix_bits(kind ^ attribute ^ (static_cast<uint64_t>(static_cast<uint32_t>(s.value)) << 32));
    case SPLIT_M_OF_N: {
      uint64_t conditions = 0;
      for (size_t i = 0; i < s.conditions.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (same_condition(s.conditions[i], s.conditions[j])) return std::nullopt;
        }
        conditions += condition_hash(s.conditions[i]);
      }
      return mix_bits(kind ^ mix_bits(static_cast<uint32_t>(s.m)) ^ mix_bits(conditions + s.conditions.size()));
    }
  }
  return std::nullopt;
}

// The key a member's test is filed under (tests of no hash under 0, where
// only newcomers of no hash, which look at every member, would find them).
uint64_t index_key(const Split& test) { return test_hash(test).value_or(0); }

void index_member(const ScoredSplit& member, Beam& beam) {
  beam.tests.emplace(index_key(*member.test), member.test.get());
  if (std::isnan(member.score)) ++beam.unordered;
}

void unindex_member(const ScoredSplit& member, Beam& beam) {
  const auto [first, last] = beam.tests.equal_range(index_key(*member.test));
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == member.test.get()) {
      beam.tests.erase(entry);
      break;
    }
  }
  if (std::isnan(member.score)) --beam.unordered;
}

void clear_index(Beam& beam) {
  beam.tests.clear();
  beam.unordered = 0;
}

// Makes the index again when it is not the members' (members changed by
// other hands than the beam's operations).
void check_index(Beam& beam) {
  if (beam.tests.size() == beam.members.size()) return;
  clear_index(beam);
  for (const ScoredSplit& member : beam.members) index_member(member, beam);
}

// Whether a member is the same test as s (hash: test_hash(s)).
bool holds_same_test(const Beam& beam, const Split& s, const std::optional<uint64_t>& hash) {
  if (!hash) {
    return std::any_of(beam.members.begin(), beam.members.end(),
                       [&](const ScoredSplit& member) { return same_split(s, *member.test); });
  }
  const auto [first, last] = beam.tests.equal_range(*hash);
  return std::any_of(first, last, [&](const auto& entry) { return same_split(s, *entry.second); });
}

// The place of a newcomer scoring `score`: before the first member scoring
// less. The members are in descending order of score unless one scores NaN.
std::vector<ScoredSplit>::iterator place_of(Beam& beam, float score) {
  std::vector<ScoredSplit>& members = beam.members;
  auto scores_less = [&](const ScoredSplit& member) { return member.score < score; };
  if (beam.unordered > 0) return std::find_if(members.begin(), members.end(), scores_less);
  return std::partition_point(members.begin(), members.end(),
                              [&](const ScoredSplit& member) { return !scores_less(member); });
}

}  // namespace

void beam_insert(ScoredSplit s, Beam& beam) {
  std::vector<ScoredSplit>& members = beam.members;
  std::vector<bool>& extended = beam.extended;
  if (members.empty()) {
    clear_index(beam);
    members.push_back(std::move(s));
    extended.assign(1, false);
    index_member(members.back(), beam);
    return;
  }
  check_index(beam);
  const auto below = place_of(beam, s.score);
  const bool full = static_cast<int32_t>(members.size()) >= beam.capacity;
  if (below == members.end() && full) return;
  const std::optional<uint64_t> hash = test_hash(*s.test);
  if (holds_same_test(beam, *s.test, hash)) return;
  beam.tests.emplace(hash.value_or(0), s.test.get());
  if (std::isnan(s.score)) ++beam.unordered;
  if (below == members.end()) {
    members.push_back(std::move(s));
    extended.push_back(false);
    return;
  }
  extended.insert(extended.begin() + (below - members.begin()), false);
  members.insert(below, std::move(s));
  if (full) {
    unindex_member(members.back(), beam);
    members.pop_back();
    extended.pop_back();
  }
}

void merge_beam(Beam& from, Beam& into) {
  for (ScoredSplit& split : from.members) beam_insert(std::move(split), into);
  from.members.clear();
  from.extended.clear();
  clear_index(from);
}

void init_beam(const NodeCases& cases, const InductionOptions& options,
               const SplitList& candidates, Beam& beam, const UsedStructure& used,
               const NodeCaseList* list) {
  beam.members.clear();
  beam.extended.clear();
  clear_index(beam);
  const CandidateEvaluation evaluation = evaluate_splits(cases, options, candidates);
  auto is_eligible = [&](size_t i) {
    const Split& candidate = *candidates[i];
    const SplitCounts& counts = evaluation.counts[i];
    return list != nullptr
               ? listed_split_is_eligible(candidate, counts, *list, cases.examples.count, options)
               : split_is_eligible(candidate, counts, cases.examples, cases.weights, options, cases.reached);
  };
  // Each candidate's check reads only its own counts: on a large node they
  // are made on the threads, and the eligible candidates go in in list order.
  std::vector<uint8_t> eligible;
  if (list != nullptr && counts_on_threads(cases, list->examples.size())) {
    eligible.assign(candidates.size(), 0);
    parallel_for(cases.pool, candidates.size(), kFewestRunCandidates, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) eligible[i] = is_eligible(i) ? 1 : 0;
    });
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Split& candidate = *candidates[i];
    const SplitCounts& counts = evaluation.counts[i];
    const float score = evaluation.scores[i];
    if (eligible.empty() ? !is_eligible(i) : eligible[i] == 0) continue;
    const bool convertible = has_used_entry(used, candidate.attribute);
    if (candidate.kind == SPLIT_VALUE && convertible) {
      beam_insert({value_split_to_mofn(cases.attributes, candidate, false), mofn_counts_from(counts, false), score},
                  beam);
      // The negated test holds one condition per other value of the attribute.
      SplitPtr negated = value_split_to_mofn(cases.attributes, candidate, true);
      if (legible_test(*negated, options)) beam_insert({std::move(negated), mofn_counts_from(counts, true), score}, beam);
    } else if (candidate.kind == SPLIT_REAL && convertible) {
      beam_insert({real_split_to_mofn(cases.attributes, candidate, 0), mofn_counts_from(counts, false), score}, beam);
      beam_insert({real_split_to_mofn(cases.attributes, candidate, 1), mofn_counts_from(counts, true), score}, beam);
    } else {
      // The list's own test: a node that adopts it shares it with the list.
      beam_insert({candidates[i], counts, score}, beam);
    }
  }
}

namespace {

// One member's extensions by one operator from a run of the candidates,
// first .. last - 1.
struct ExtensionTask {
  size_t member = 0;
  MofNOperatorKind kind = MOFN_ADD_CONDITION_KEEP_M;
  size_t first = 0;
  size_t last = 0;
};

// What one thread extends members with: its tally, prepared once per node,
// and the used structure of the member it is set to.
struct ExtensionScratch {
  MemberTally tally;
  UsedStructure used;
  // The beam index of that member in the current pass, or none.
  size_t member = SIZE_MAX;
};

// A scratch for the node: prepared afresh, or sharing the sweep plan of
// `prepared` (one already made for this node), which it only reads.
std::unique_ptr<ExtensionScratch> new_scratch(const NodeCases& cases, const NodeCaseList& node_cases,
                                              const SplitList& candidates,
                                              const ExtensionScratch* prepared = nullptr) {
  auto scratch = std::make_unique<ExtensionScratch>();
  scratch->tally.cases = &node_cases;
  if (prepared != nullptr) {
    share_extension_sweep(cases.attributes, prepared->tally, scratch->tally);
  } else {
    prepare_extension_sweep(cases.attributes, node_cases, candidates, scratch->tally, cases.sorted_columns);
  }
  return scratch;
}

// Sets the scratch to extend `member`, the beam's member `index`.
void set_scratch_member(const NodeCases& cases, const UsedStructure& used, const NodeCaseList& node_cases,
                        const ScoredSplit& member, size_t index, ExtensionScratch& scratch) {
  copy_and_update_used_structure(cases.attributes, used, scratch.used, *member.test);
  summarize_used_structure(cases.attributes, scratch.used, scratch.tally.summary);
  scratch.tally.summarized = &scratch.used;
  tally_member(*member.test, node_cases, scratch.tally);
  scratch.member = index;
}

// About `parts` runs of consecutive candidates covering the list, each cut
// where the attribute changes once it holds its share, so that a run sweeps
// the thresholds of an attribute alone.
std::vector<std::pair<size_t, size_t>> candidate_runs(const SplitList& candidates, size_t parts) {
  std::vector<std::pair<size_t, size_t>> runs;
  const size_t share = std::max(kFewestRunCandidates, (candidates.size() + parts - 1) / std::max<size_t>(parts, 1));
  size_t start = 0;
  for (size_t i = 1; i <= candidates.size(); ++i) {
    if (i == candidates.size() ||
        (i - start >= share && candidates[i]->attribute != candidates[i - 1]->attribute)) {
      runs.emplace_back(start, i);
      start = i;
    }
  }
  return runs;
}

// One pass's extensions of the beam's members `members` (indices, in beam
// order) on the threads of `cases`. Each task inserts the extensions that
// pass into a beam of its own, of the new beam's width, and those beams are
// merged into `grown` afterwards in task order, which is the order of the
// pass on one thread. That leaves `grown` as inserting every extension in
// that order does: a beam holds the best `capacity` distinct tests by score,
// ties to the earlier one (a test equal to a member scores as the member
// does, and enters after it), so a test that a task's own beam drops has as
// many better ones before it in the merge, and a task's beam keeps its tests
// of equal score in their order.
void extend_on_threads(const NodeCases& cases, const InductionOptions& options, const SplitList& candidates,
                       const Beam& beam, const std::vector<size_t>& members, const UsedStructure& used,
                       const NodeCaseList& node_cases, std::vector<std::unique_ptr<ExtensionScratch>>& scratches,
                       Beam& grown) {
  const size_t threads = static_cast<size_t>(pool_threads(cases.pool));
  const size_t per_run = std::max<size_t>(members.size() * options.mofn_operators.size(), 1);
  const std::vector<std::pair<size_t, size_t>> runs = candidate_runs(candidates, (4 * threads + per_run - 1) / per_run);
  std::vector<ExtensionTask> tasks;
  for (size_t member : members) {
    for (MofNOperatorKind kind : options.mofn_operators) {
      for (const auto& [first, last] : runs) tasks.push_back({member, kind, first, last});
    }
  }
  // The first is made here, on this thread alone: preparing its sweep fills
  // the node's store of sorted columns, which every scratch then reads.
  while (scratches.size() < std::min(threads, tasks.size())) {
    scratches.push_back(
        new_scratch(cases, node_cases, candidates, scratches.empty() ? nullptr : scratches.front().get()));
  }
  std::mutex mutex;
  std::vector<ExtensionScratch*> idle;
  for (const auto& scratch : scratches) {
    scratch->member = SIZE_MAX;
    idle.push_back(scratch.get());
  }
  std::vector<Beam> passed(tasks.size(), Beam{{}, grown.capacity});
  parallel_for(cases.pool, tasks.size(), 1, [&](size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t) {
      const ExtensionTask& task = tasks[t];
      ExtensionScratch* scratch = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // A scratch already set to the member saves its tally.
        auto place = std::find_if(idle.begin(), idle.end(),
                                  [&](const ExtensionScratch* s) { return s->member == task.member; });
        if (place == idle.end() && !idle.empty()) place = idle.end() - 1;
        if (place != idle.end()) {
          scratch = *place;
          idle.erase(place);
        }
      }
      // Never more tasks run at once than there are threads; this is a spare.
      std::unique_ptr<ExtensionScratch> spare;
      if (scratch == nullptr) {
        spare = new_scratch(cases, node_cases, candidates, scratches.front().get());
        scratch = spare.get();
      }
      struct GiveBack {
        std::mutex& mutex;
        std::vector<ExtensionScratch*>& idle;
        ExtensionScratch* scratch;
        bool spare;
        ~GiveBack() {
          scratch->tally.first_candidate = 0;
          scratch->tally.last_candidate = SIZE_MAX;
          if (spare) return;
          std::lock_guard<std::mutex> lock(mutex);
          idle.push_back(scratch);
        }
      } give_back{mutex, idle, scratch, spare != nullptr};
      const ScoredSplit& member = beam.members[task.member];
      if (scratch->member != task.member) set_scratch_member(cases, used, node_cases, member, task.member, *scratch);
      scratch->tally.first_candidate = task.first;
      scratch->tally.last_candidate = task.last;
      mofn_operator(task.kind)(cases, options, passed[t], member, candidates, scratch->used, &scratch->tally);
      if (spare) free_used_structure(cases.attributes, spare->used);
    }
  });
  for (Beam& task_beam : passed) merge_beam(task_beam, grown);
}

}  // namespace

void beam_search(const NodeCases& cases, const InductionOptions& options,
                 const SplitList& candidates, Beam& beam, const UsedStructure& used,
                 const NodeCaseList* list) {
  Beam grown{{}, beam.capacity};
  NodeCaseList own_cases;
  if (list == nullptr) own_cases = collect_node_cases(cases, options);
  const NodeCaseList& node_cases = list != nullptr ? *list : own_cases;
  // One scratch reused from member to member, or one per thread.
  std::vector<std::unique_ptr<ExtensionScratch>> scratches;
  const bool on_threads = counts_on_threads(cases, node_cases.examples.size());
  if (!on_threads) scratches.push_back(new_scratch(cases, node_cases, candidates));
  std::vector<size_t> members;
  bool extended = true;
  while (extended) {
    extended = false;
    // The operators write into `grown` only, so the beam stays as it is during a pass.
    members.clear();
    for (size_t i = 0; i < beam.members.size(); ++i) {
      if (beam.members[i].test->kind != SPLIT_M_OF_N || beam.extended[i]) continue;
      beam.extended[i] = true;
      members.push_back(i);
      extended = true;
    }
    if (on_threads && !members.empty()) {
      extend_on_threads(cases, options, candidates, beam, members, used, node_cases, scratches, grown);
    } else {
      for (size_t i : members) {
        ExtensionScratch& scratch = *scratches.front();
        const ScoredSplit& member = beam.members[i];
        set_scratch_member(cases, used, node_cases, member, i, scratch);
        for (MofNOperatorKind kind : options.mofn_operators) {
          mofn_operator(kind)(cases, options, grown, member, candidates, scratch.used, &scratch.tally);
        }
      }
    }
    merge_beam(grown, beam);
  }
  for (const auto& scratch : scratches) free_used_structure(cases.attributes, scratch->used);
}

std::optional<ScoredSplit> mofn_search(const NodeCases& cases, const ConstraintTable& table,
                                       const InductionOptions& options, const SplitList& candidates,
                                       ExtractionObserver& observer) {
  // A beam of no members would take every newcomer; the width is at least 1.
  Beam beam{{}, std::max<int32_t>(options.beam_width, 1)};
  UsedStructure used = build_used_structure(cases.attributes, table, options.do_sampling);
  const NodeCaseList list = collect_node_cases(cases, options);
  // The node's cases sorted by each real attribute once, for the threshold
  // tests' counts and the extension sweeps alike (in the caller's store when
  // it has one).
  SortedColumns sorted;
  NodeCases sorted_cases = cases;
  if (sorted_cases.sorted_columns == nullptr) sorted_cases.sorted_columns = &sorted;
  init_beam(sorted_cases, options, candidates, beam, used, &list);
  beam_search(sorted_cases, options, candidates, beam, used, &list);
  free_used_structure(cases.attributes, used);
  if (beam.members.empty()) return std::nullopt;

  // An ordinary result is the list's own split, with the counts init_beam gave it.
  ScoredSplit result = std::move(beam.members.front());
  beam.members.clear();
  if (result.test->kind == SPLIT_M_OF_N) return backfit_split(result, cases, options, observer);
  return result;
}

}  // namespace silvix
