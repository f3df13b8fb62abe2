// The reference beam search of the counting tests.
#pragma once

#include <utility>
#include <vector>

#include "search/mofn_blocks.h"
#include "search/mofn_search.h"
#include "search/split_evaluation.h"

namespace silvix {

// The beam search as written, every grown test counted afresh (no tally): the
// reference that the tallied and swept counting must match.
inline void beam_search_counting_afresh(const NodeCases& cases, const SearchSettings& options,
                                        const SplitList& candidates, Beam& beam, const UsedStructure& used) {
  Beam grown{{}, beam.capacity};
  UsedStructure member_used;
  for (bool extended = true; extended;) {
    extended = false;
    for (size_t i = 0; i < beam.members.size(); ++i) {
      const ScoredSplit& member = beam.members[i];
      if (member.test->kind != SPLIT_M_OF_N || beam.extended[i]) continue;
      beam.extended[i] = true;
      copy_and_update_used_structure(cases.attributes, used, member_used, *member.test);
      for (MofNOperatorKind kind : options.mofn_operators) {
        mofn_operator(kind)(cases, options, grown, member, candidates, member_used, nullptr);
      }
      extended = true;
    }
    merge_beam(grown, beam);
  }
}

// For each operator, the tests it grows from `member` (beam width unlimited)
// with the tally, which describes the member, and counting each afresh.
struct OperatorBeams {
  Beam tallied{{}, 100000};
  Beam fresh{{}, 100000};
};
inline std::vector<OperatorBeams> extend_tallied_and_afresh(const NodeCases& cases, const SearchSettings& options,
                                                            const ScoredSplit& member, const SplitList& candidates,
                                                            const UsedStructure& member_used, MemberTally& tally) {
  std::vector<OperatorBeams> beams;
  for (MofNOperatorKind kind : {MOFN_ADD_CONDITION_KEEP_M, MOFN_ADD_CONDITION_RAISE_M}) {
    OperatorBeams& made = beams.emplace_back();
    mofn_operator(kind)(cases, options, made.tallied, member, candidates, member_used, &tally);
    mofn_operator(kind)(cases, options, made.fresh, member, candidates, member_used, nullptr);
  }
  return beams;
}

}  // namespace silvix
