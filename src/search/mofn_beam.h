// The beam of the m-of-n split search: the best tests found so far.
//
// A Beam owns its members, best first: each is a test with its counts over
// the node's cases and its score (a ScoredSplit). Members are in descending
// order of score, equal scores in order of insertion, no two members are the
// same test and there are at most `capacity` of them. The tests are never
// changed once made; the beam only files, orders and drops them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "search/split_evaluation.h"
#include "tree/model.h"

namespace silvix {

struct Beam {
  // Best first.
  std::vector<ScoredSplit> members;
  // Most members allowed: the beam width. Nothing is set aside for it, so a
  // beam wider than the tests it is offered costs what those tests cost.
  int32_t capacity = 1;
  // By member: whether the search has extended it yet (a member enters
  // unextended).
  std::vector<bool> extended = {};
  // The members' tests by a hash that same tests share, so that a newcomer
  // is compared only with the members it may duplicate. The functions below
  // keep it; it is made again from the members when
  // it does not hold as many tests as there are members.
  std::unordered_multimap<uint64_t, const Split*> tests = {};
  // How many members score NaN: such a member is out of the order of scores,
  // and a newcomer's place is then found member by member.
  int32_t unordered = 0;
};

// Inserts s behind the members scoring at least as well, or drops it (a
// duplicate, or no better than the worst member of a full beam). A member
// enters unextended.
void beam_insert(ScoredSplit s, Beam& beam);

// Inserts every member of `from` into `into`, best first; `from` ends empty.
void merge_beam(Beam& from, Beam& into);

// Empties the beam.
void clear_beam(Beam& beam);

}  // namespace silvix
