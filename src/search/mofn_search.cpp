#include "search/mofn_search.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "core/thread_pool.h"
#include "search/backfit.h"
#include "search/mofn_legibility.h"
#include "search/mofn_threads.h"
#include "tree/split.h"

namespace silvix {

namespace {

bool has_used_entry(const UsedStructure& used, int32_t attribute) {
  return attribute >= 0 && static_cast<size_t>(attribute) < used.entries.size() &&
         used.entries[attribute].present;
}

}  // namespace

void init_beam(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates, Beam& beam,
               const UsedStructure& used, const NodeCaseList* list) {
  clear_beam(beam);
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

void beam_search(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates, Beam& beam,
                 const UsedStructure& used, const NodeCaseList* list) {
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
                                       const SearchSettings& options, const SplitList& candidates,
                                       SearchObserver& observer) {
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
