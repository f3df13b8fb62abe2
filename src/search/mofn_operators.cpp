/*
 * Grows the m-of-n tests of a beam by one condition and keeps the extensions that pass the node's
 * checks. An operator turns candidate splits into conditions, has candidate_passes judge the grown
 * test, and inserts a passing one in the new beam with its counts and score. A MemberTally carries
 * state between calls: prepare_extension_sweep or share_extension_sweep sets up the sweep,
 * tally_member then records one member's outcomes, and the operators run for that member after it.
 * Counts come from a swept row where one fits, else from the tallied columns; without a tally,
 * evaluate_split makes them.
 */
#include "search/mofn_operators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/error.h"
#include "sampling/statistics.h"
#include "search/mofn_legibility.h"
#include "tree/split.h"

namespace silvix {

namespace {

// The mark of `value` in the structure's entry for `attribute` (present).
bool value_used(const UsedStructure& structure, int32_t attribute, int32_t value) {
  const std::vector<uint8_t>& marks = structure.entries[attribute].marks;
  // A value without a mark counts as used, so an out-of-range value is never offered as a
  // condition.
  if (value < 0 || static_cast<size_t>(value) >= marks.size()) return true;
  return marks[value] != 0;
}

// The extension of `member` by one new head condition, m raised when asked.
void offer_extension(const NodeCases& cases, const SearchSettings& options, Beam& new_beam, const ScoredSplit& member,
                     const UsedStructure& structure, bool raise_m, const MofNCondition& condition, MemberTally* tally) {
  // Without a tally there are no buffers to reuse, so the grown test is a local one that
  // admit_candidate may take over.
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
  // The new condition must go to the head: candidate_passes and swept_row_matches read
  // conditions.front() as the one that was added.
  grown.conditions.insert(grown.conditions.begin(), condition);
  const std::optional<float> score =
      candidate_passes(cases, options, structure, grown, tally->grown_counts, member, tally);
  // The test and counts are copied, not moved, so the tally keeps its storage for the next
  // extension; a refused one costs no copy.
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
  // Slots are indexes into the very list the plan was made from, so another list, even one with
  // equal contents, is not served.
  if (plan.candidates != &candidates || index >= plan.slot.size()) return nullptr;
  const int32_t slot = plan.slot[index];
  if (slot < 0) return nullptr;
  const int32_t attribute = condition.attribute;
  // Each direction has its own rows, so offering "<=" and then ">" for one threshold does not
  // throw away the other's sweep.
  const size_t direction = condition.greater ? 1 : 0;
  const int32_t class_count = attributes.class_count;
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  std::vector<int32_t>& rows = sweep.rows[direction];
  // One sweep counts every threshold of the attribute, so a run of candidates on the same
  // attribute sweeps once per direction. A list that switches between attributes still gets right
  // counts but sweeps again at each switch.
  if (sweep.rows_attribute[direction] != attribute || sweep.rows_m[direction] != m) {
    const std::vector<float>& thresholds = plan.thresholds[attribute];
    rows.assign(thresholds.size() * row_size, 0);
    sweep_mofn_extensions(*plan.columns[attribute], tally->cases->classes, class_count, tally->satisfied,
                          tally->skipped, m, condition.greater, thresholds, rows, tally->cases->example_count);
    sweep.rows_attribute[direction] = attribute;
    sweep.rows_m[direction] = m;
  }
  // The rows lie end to end in slot order: with a row size of 9, slot 2 starts at element 18. The
  // pointer holds until this direction is swept again.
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
  // value_rows has no entries until reset_swept_rows sizes it, so the range check also covers a
  // tally that was never set up.
  if (!sweep.enabled || attribute < 0 || static_cast<size_t>(attribute) >= sweep.value_rows.size()) return nullptr;
  const Attribute& tested = attributes.attributes[attribute];
  if (tested.type != ATTR_NOMINAL && tested.type != ATTR_BOOLEAN) return nullptr;
  const int32_t value_count = tested.value_count;
  if (condition.value < 0 || condition.value >= value_count) return nullptr;
  const int32_t class_count = attributes.class_count;
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  std::vector<int32_t>& rows = sweep.value_rows[attribute];
  // Unlike threshold rows, value rows are kept for each attribute, so moving to another attribute
  // and back does not sweep again while m stays the same.
  if (sweep.value_rows_m[attribute] != m) {
    const NodeCaseList& cases = *tally->cases;
    // The basis depends on the tally and m but not on the attribute, so one basis serves the
    // sweeps of all attributes until m or the member changes.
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
void offer_with_row(const NodeCases& cases, const SearchSettings& options, Beam& new_beam, const ScoredSplit& member,
                    const UsedStructure& structure, bool raise_m, const MofNCondition& condition, MemberTally* tally,
                    const int32_t* row, int32_t m) {
  // A row is found only with a tally, so the tally needs no check of its own here. The condition
  // and m are stored beside the row so that candidate_passes can tell whether simplification left
  // the test it was counted for.
  if (row != nullptr) {
    tally->sweep.offered = row;
    tally->sweep.offered_condition = condition;
    tally->sweep.offered_m = m;
  }
  offer_extension(cases, options, new_beam, member, structure, raise_m, condition, tally);
  // Cleared after every offer; a row left here could be taken for a later extension.
  if (tally != nullptr) tally->sweep.offered = nullptr;
}

// offer_extension with the swept counts of the extension by the threshold
// condition of candidate `index`, when there are some.
void offer_swept_extension(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                           const ScoredSplit& member, const SplitList& candidates, size_t index,
                           const UsedStructure& structure, bool raise_m, const MofNCondition& condition,
                           MemberTally* tally) {
  // The sweep needs the m of the grown test, not the member's: raising a 2-of-3 member asks for
  // rows with m 3. offer_extension raises the copy by the same amount, and swept_row_matches
  // compares the two.
  const int32_t m = member.test->m + (raise_m ? 1 : 0);
  const int32_t* row = swept_extension(cases.attributes, candidates, index, condition, m, tally);
  offer_with_row(cases, options, new_beam, member, structure, raise_m, condition, tally, row, m);
}

// The same for a value condition.
void offer_value_extension(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                           const ScoredSplit& member, const UsedStructure& structure, bool raise_m,
                           const MofNCondition& condition, MemberTally* tally) {
  const int32_t m = member.test->m + (raise_m ? 1 : 0);
  const int32_t* row = swept_value_extension(cases.attributes, condition, m, tally);
  offer_with_row(cases, options, new_beam, member, structure, raise_m, condition, tally, row, m);
}

// Tries the candidates in list order, each giving up to two extensions. With a tally only those
// from first_candidate up to, but not including, last_candidate are tried, the end cut to the
// list's size; an empty range offers nothing.
void add_condition(const NodeCases& cases, const SearchSettings& options, Beam& new_beam, const ScoredSplit& member,
                   const SplitList& candidates, const UsedStructure& structure, bool raise_m, MemberTally* tally) {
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
      // The two senses are judged apart, since a condition already on the attribute may rule out
      // one and allow the other. With none there, a single threshold gives both a "<=" and a ">"
      // extension.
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
      // Both values are offered whatever value the candidate itself tests, so the candidate only
      // names the attribute. A value already marked is skipped while the other may still join.
      for (int32_t value = 0; value <= 1; ++value) {
        if (value_used(structure, candidate.attribute, value)) continue;
        condition.value = value;
        if (!legible_extension(*member.test, condition, options)) continue;
        offer_value_extension(cases, options, new_beam, member, structure, raise_m, condition, tally);
      }
    } else {
      // Here the candidate's own value is the condition. Every candidate that is neither a
      // threshold nor a boolean test lands here, and okay_to_add_discrete is fatal for one that is
      // not a value test.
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
  // Only m and the head are compared here; the caller checks separately that the number of
  // conditions is as it was.
  if (sweep.offered == nullptr || s.conditions.empty() || s.m != sweep.offered_m) return false;
  const MofNCondition& head = s.conditions.front();
  const MofNCondition& offered = sweep.offered_condition;
  if (head.kind != offered.kind || head.attribute != offered.attribute) return false;
  // Each kind is compared on the fields it uses: add_condition sets no value for a real condition
  // and no threshold for the others.
  if (head.kind == ATTR_REAL) return head.greater == offered.greater && head.threshold == offered.threshold;
  return head.value == offered.value;
}


}  // namespace

void add_condition_keep_m(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                          const ScoredSplit& member, const SplitList& candidates, const UsedStructure& structure,
                          MemberTally* tally) {
  add_condition(cases, options, new_beam, member, candidates, structure, false, tally);
}

void add_condition_raise_m(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                           const ScoredSplit& member, const SplitList& candidates, const UsedStructure& structure,
                           MemberTally* tally) {
  add_condition(cases, options, new_beam, member, candidates, structure, true, tally);
}

MofNOperator mofn_operator(MofNOperatorKind kind) {
  switch (kind) {
    case MOFN_ADD_CONDITION_KEEP_M:
      return add_condition_keep_m;
    case MOFN_ADD_CONDITION_RAISE_M:
      return add_condition_raise_m;
  }
  // Reached only for a kind outside the two cases, such as an integer cast to the enum.
  fatal_error(kSystemErrorTitle, "bad operator in the m-of-n operator table");
}

// Compares the first class_count class weights of the parent with those of the new test by a
// two-sample chi-square. Weights beyond these do not enter the comparison.
bool mofn_significant(const AttributeSet& attributes, const SplitCounts& parent, const SplitCounts& s,
                      const SearchSettings& options) {
  const int32_t class_count = attributes.class_count;
  // The spans below take class_count elements without a check of their own, so shorter vectors
  // must stop here.
  if (parent.branch_class_weight.size() < static_cast<size_t>(class_count) ||
      s.branch_class_weight.size() < static_cast<size_t>(class_count)) {
    fatal_error(kSystemErrorTitle, "class weights missing in mofn_significant");
  }
  const std::span<const float> parent_bins(parent.branch_class_weight.data(),
                                           static_cast<size_t>(class_count));
  const std::span<const float> new_bins(s.branch_class_weight.data(),
                                        static_cast<size_t>(class_count));
  const ChiSquareResult result = chi_square_two_sample(parent_bins, new_bins, class_count, 0);
  // Strictly below the level: a probability equal to mofn_level does not pass, nor does a NaN.
  return result.prob < options.mofn_level;
}

namespace {

// Sets the tally's own swept rows up for `plan`, which it then uses.
void reset_swept_rows(const AttributeSet& attributes, std::shared_ptr<const SweepPlan> plan, ExtensionSweep& sweep) {
  const size_t attribute_count = static_cast<size_t>(attributes.count);
  sweep.plan = std::move(plan);
  sweep.offered = nullptr;
  // -1 matches no request, as the sweeps are asked only for m of 1 or more, so the first use of
  // each direction and attribute always sweeps.
  sweep.rows_attribute = {-1, -1};
  sweep.rows_m = {-1, -1};
  sweep.value_rows.assign(attribute_count, {});
  sweep.value_rows_m.assign(attribute_count, -1);
  sweep.value_basis.m = -1;
  sweep.enabled = true;
}

}  // namespace

// Sorts the threshold candidates into one rising list per attribute and gives each its slot there.
// The plan keeps addresses of the candidate list and, when a store is given, of the store's
// columns, so both must stay in place while the plan is in use.
void prepare_extension_sweep(const AttributeSet& attributes, const NodeCaseList& cases,
                             const SplitList& candidates, MemberTally& tally, SortedColumns* store) {
  ExtensionSweep& sweep = tally.sweep;
  // Switched off first, so that the early return below leaves no earlier plan in use.
  sweep.enabled = false;
  sweep.plan.reset();
  sweep.offered = nullptr;
  // Swept rows hold whole numbers, so the sweep serves only nodes whose weights can be counted
  // exactly. For others the operators still work, from the tallied branches.
  if (!counts_are_exact(attributes, cases.weights, cases.classes)) return;
  const size_t attribute_count = static_cast<size_t>(attributes.count);
  auto plan = std::make_shared<SweepPlan>();
  plan->candidates = &candidates;
  plan->columns.assign(attribute_count, nullptr);
  plan->thresholds.assign(attribute_count, {});
  // A slot of -1 marks a candidate the sweep does not serve; swept_extension then returns no row.
  plan->slot.assign(candidates.size(), -1);
  // The candidates served, by attribute and then by rising threshold.
  std::vector<size_t> served;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Split& candidate = *candidates[i];
    // A NaN threshold must stay out: it compares false both ways, which breaks the ordering that
    // stable_sort requires. The attribute checks protect the indexing by attribute below.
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
  // Slots follow the sorted order, not the list's. Thresholds 5, 2, 5 on one attribute are served
  // as candidates 1, 0, 2, so the thresholds become 2, 5, 5 and the slots of candidates 0, 1, 2
  // are 1, 0, 2. Equal thresholds keep a slot each.
  for (size_t i : served) {
    const Split& candidate = *candidates[i];
    std::vector<float>& thresholds = plan->thresholds[candidate.attribute];
    plan->slot[i] = static_cast<int32_t>(thresholds.size());
    thresholds.push_back(candidate.threshold);
  }
  if (store == nullptr) {
    // Sized once before any address is taken, since growing the vector later would move the
    // columns the plan points to.
    plan->own_columns.resize(attribute_count);
    for (size_t a = 0; a < attribute_count; ++a) {
      // An attribute without served thresholds keeps a null column. It is never read, because all
      // candidates on that attribute have slot -1.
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

// Lets a second tally use a prepared plan without sorting again. The plan is shared and only read
// by the sweeps, while rows, basis and marks belong to each tally.
void share_extension_sweep(const AttributeSet& attributes, const MemberTally& prepared, MemberTally& tally) {
  // tally_member switches the sweep off when the list differs from tally.cases, so the pointer has
  // to be taken over along with the plan.
  tally.cases = prepared.cases;
  if (!prepared.sweep.enabled || prepared.sweep.plan == nullptr) {
    tally.sweep.enabled = false;
    tally.sweep.plan.reset();
    tally.sweep.offered = nullptr;
    return;
  }
  reset_swept_rows(attributes, prepared.sweep.plan, tally.sweep);
}

// Records for every listed case how many of the member's conditions hold and how many are missing,
// so that an extension needs only its new condition tested. It must run again for each member
// before that member is extended.
void tally_member(const Split& member, const NodeCaseList& cases, MemberTally& tally) {
  const size_t count = cases.examples.size();
  // All swept rows and the basis were made from the previous member's totals. Without this reset,
  // an extension with the same attribute and m would be given the old member's counts.
  tally.sweep.rows_m = {-1, -1};
  std::fill(tally.sweep.value_rows_m.begin(), tally.sweep.value_rows_m.end(), -1);
  tally.sweep.value_basis.m = -1;
  tally.sweep.offered = nullptr;
  // The plan's columns belong to one case list. prepare_extension_sweep does not set tally.cases,
  // so it must already point to this list or the sweep is lost here and candidates are counted
  // case by case.
  if (tally.cases != &cases) tally.sweep.enabled = false;
  tally.cases = &cases;
  tally.satisfied.assign(count, 0);
  tally.skipped.assign(count, 0);
  for (const MofNCondition& condition : member.conditions) {
    const std::vector<AttributeValue>& column = cases.columns[condition.attribute];
    for (size_t i = 0; i < count; ++i) {
      // A condition that fails adds to neither total: with one holding, one failing and one
      // missing, the case gets satisfied 1 and skipped 1.
      const ConditionOutcome outcome = test_condition(condition, column[i]);
      if (outcome.missing) {
        ++tally.skipped[i];
      } else if (outcome.holds) {
        ++tally.satisfied[i];
      }
    }
  }
}

// Takes the test by value because candidate_passes simplifies it in place; the beam receives the
// simplified form, with the counts made for that form.
void admit_candidate(const NodeCases& cases, const SearchSettings& options, Beam& new_beam,
                     const UsedStructure& structure, Split s, const ScoredSplit& parent, MemberTally* tally) {
  SplitCounts counts;
  const std::optional<float> score = candidate_passes(cases, options, structure, s, counts, parent, tally);
  if (score) beam_insert(ScoredSplit{std::make_shared<const Split>(std::move(s)), std::move(counts), *score}, new_beam);
}

// Simplifies s, fills counts and returns the score, or none when a check refuses the test. After a
// refusal s and counts may already have changed, so the caller must not go on using them as the
// test it offered.
std::optional<float> candidate_passes(const NodeCases& cases, const SearchSettings& options,
                                      const UsedStructure& structure, Split& s, SplitCounts& counts,
                                      const ScoredSplit& parent, MemberTally* tally) {
  const int32_t m_before = s.m;
  const size_t conditions_before = s.conditions.size();
  // The ready summary is used only when it was taken from this very structure, compared by
  // address; otherwise the plain overload does the work.
  if (tally != nullptr && tally->summarized == &structure) {
    simplify_mofn_split(cases.attributes, s, structure, tally->summary);
  } else {
    simplify_mofn_split(cases.attributes, s, structure);
  }
  // m can fall below 0 only through repeated simplification; such a test is
  // as trivial as one with m 0.
  if (s.m <= 0 || s.conditions.empty()) return std::nullopt;
  // True when simplification removed nothing and the test is the parent plus its new head. A
  // 2-of-3 parent raised to 3-of-4 qualifies with m still 3 and 4 = 3 + 1 conditions. After a
  // removal the parent's totals would count conditions that are gone.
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
    // A sweep yields totals but no branch for each case, so `branches` stays null and the later
    // check works the branches out as it needs them.
    swept = true;
  } else if (list != nullptr && one_new_condition) {
    // The parent's conditions are tallied: only the new head condition is tested.
    const MofNCondition& added = s.conditions.front();
    const std::vector<AttributeValue>& column = list->columns[added.attribute];
    const int32_t m = s.m;
    tally->branches.resize(list->examples.size());
    for (size_t i = 0; i < list->examples.size(); ++i) {
      const ConditionOutcome outcome = test_condition(added, column[i]);
      // The parent's totals plus the new outcome: a case with satisfied 1 and skipped 0 passes on
      // 2 and 0 when the new condition holds, 1 and 1 when its value is missing, and 1 and 0 when
      // it fails.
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
    // This path scores the test while counting it, so the scoring at the end is skipped.
    score = evaluate_split(cases, options, s, counts);
  }
  // An enabled sweep means that counts_are_exact accepted this node's weights, which the plain
  // counts below rely on.
  if (branches != nullptr && tally->sweep.enabled) {
    int64_t by_branch[3] = {0, 0, 0};
    // Only the first example_count listed cases are training examples; any after them must not
    // enter these totals.
    for (size_t i = 0; i < list->example_count; ++i) {
      const int32_t branch = tally->branches[i];
      ++by_branch[branch == kUndeterminedBranch ? 2 : branch == 0 ? 0 : 1];
    }
    trained = {by_branch[0], by_branch[1], by_branch[2]};
  }
  // The checks go cheapest first; a candidate is scored once it passes them
  // all, since only the beam reads the score.
  if (!split_has_min_objects(counts, options.min_objects)) return std::nullopt;
  // Three outcomes: true or false settles the sampling check from the totals alone, and none
  // leaves it to the case-by-case check below. That one costs more, so it waits until the test has
  // proved significant.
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
      // Branches are worked out one case at a time on request, from the same totals and head
      // condition the sweep counted, so no branch array is filled for a swept candidate.
      reach = listed_cases_reach_min_objects(counts, *list, cases.examples.count, options, [&](size_t i) {
        const ConditionOutcome outcome = test_condition(added, column[i]);
        return mofn_branch_from_totals(tally->satisfied[i] + (outcome.holds ? 1 : 0),
                                       tally->skipped[i] + (outcome.missing ? 1 : 0), m);
      });
    } else if (list != nullptr) {
      // `branches` is set here: a listed test that was not swept filled it on one of the two
      // counting paths above.
      reach = listed_examples_reach_min_objects(s, counts, *list, branches, cases.examples.count, options);
    } else {
      reach = examples_reach_min_objects(s, counts, cases.examples, cases.weights, options, cases.reached);
    }
    if (!reach) return std::nullopt;
  }
  if (!score) score = score_counted_split(cases, options, counts);
  return score;
}

}  // namespace silvix
