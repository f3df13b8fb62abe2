// The threaded counting of the m-of-n split search's extensions.
//
// On a node with enough cases and threads, a pass of the beam search cuts its
// work into tasks (a member, an operator and a run of consecutive candidates),
// runs them on the node's thread pool, each with a scratch tally of its own,
// and merges what the tasks admitted into the new beam in the order one
// thread would have offered it, so the beam is the one a single thread makes.
// A scratch is prepared once per node and reused from task to task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/options.h"
#include "search/mofn_beam.h"
#include "search/mofn_blocks.h"
#include "search/mofn_operators.h"
#include "search/split_evaluation.h"
#include "tree/model.h"

namespace silvix {

// The fewest candidates a run of candidates on a thread holds.
inline constexpr size_t kFewestRunCandidates = 8;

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
                                              const ExtensionScratch* prepared = nullptr);

// Sets the scratch to extend `member`, the beam's member `index`.
void set_scratch_member(const NodeCases& cases, const UsedStructure& used, const NodeCaseList& node_cases,
                        const ScoredSplit& member, size_t index, ExtensionScratch& scratch);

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
void extend_on_threads(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates,
                       const Beam& beam, const std::vector<size_t>& members, const UsedStructure& used,
                       const NodeCaseList& node_cases, std::vector<std::unique_ptr<ExtensionScratch>>& scratches,
                       Beam& grown);

}  // namespace silvix
