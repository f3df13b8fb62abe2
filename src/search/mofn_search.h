// The m-of-n split search: a beam search over m-of-n tests grown from a node's
// candidate tests.
//
// The beam starts with the eligible candidates, threshold and value tests on
// attributes that may take conditions turned into two 1-of-1 tests each, the
// others as they are (an ordinary test competes by its score and is never
// extended). Each pass offers every m-of-n member not yet extended to each
// operator of options.mofn_operators (mofn_operators.h), on several threads
// on a large node (mofn_threads.h). When a pass extends nothing the beam's
// head is the result; an m-of-n result is backfitted (which tells the
// observer of each deletion it keeps). An ordinary candidate joins the beam
// (mofn_beam.h) as the candidate list's own test; converted and grown tests
// are new.
#pragma once

#include <optional>

#include "core/options.h"
#include "search/mofn_beam.h"
#include "search/mofn_blocks.h"
#include "search/mofn_operators.h"
#include "search/search_observer.h"
#include "search/split_evaluation.h"
#include "tree/model.h"

namespace silvix {

// Chooses a test for the node: none, a split of `candidates` itself (when the
// best test is an ordinary one), or a new m-of-n split, with its counts over
// the node's examples and samples and its score. `table` describes the path
// to the node; `candidates` holds none of the path's tests.
std::optional<ScoredSplit> mofn_search(const NodeCases& cases, const ConstraintTable& table,
                                       const SearchSettings& options, const SplitList& candidates,
                                       SearchObserver& observer);

// Empties the beam, counts and scores the candidates and inserts the eligible
// ones (converted, or as they are).
// `list`, when given, is collect_node_cases of `cases`.
void init_beam(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates, Beam& beam,
               const UsedStructure& used, const NodeCaseList* list = nullptr);

// Extends the beam's m-of-n members pass by pass until a pass extends nothing.
// `list`, when given, is collect_node_cases of `cases`. On a node with enough
// cases and threads in `cases`, a pass counts the extensions of its members
// on several threads (by member, operator and run of candidates, each thread
// with its own tally) and merges them into the new beam in the order one
// thread offers them, so the beam is the same.
void beam_search(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates, Beam& beam,
                 const UsedStructure& used, const NodeCaseList* list = nullptr);

}  // namespace silvix
