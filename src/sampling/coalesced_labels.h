// One block oracle shared by several extractions that run at once, labelling
// in rounds.
//
// A model that must be called one block at a time (one living in another
// runtime) pays a fixed cost per call. When several extractions grow on it at
// once (the candidates of a tuned extraction), each takes part here under its
// own index: its block form hands its block in and waits. Once every
// participant still growing is waiting, the blocks are labelled together, in
// participant order, in one call of the shared oracle (one per run of
// participants that label under the same attribute set); a block that holds
// exactly the examples of an earlier block of the round (a candidate and its
// cut-back twin grow alike) is not sent again but given the earlier block's
// classes. Each participant gets back exactly the classes of its own block,
// so its tree is the one it grows alone; the rounds, and so the calls, depend
// only on what the participants ask for, never on their timing.
//
// The rounds are made on the one thread that serves the coalescer (so that a
// model is always called from the same thread), until every participant has
// left. Every participant counts as growing from the start until it leaves,
// and a round waits for all that grow: each must therefore be running on a
// thread of its own, and must leave when it ends, failed or not. At most `running`
// participants compute at once: a participant holds one of as many turns
// while it computes, from enter to leave, and gives it up while it waits for
// its labels. An error of the shared oracle ends the round for every block of
// its call, each participant getting the error; an answer of the wrong length
// to a call of several blocks has each block asked again alone, so that each
// participant sees what it would have seen alone. The object outlives the
// participants' oracles.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "core/oracle.h"

namespace silvix {

struct LabelCoalescer {
  LabelCoalescer(BlockOracle shared, size_t participants, int32_t running);
  LabelCoalescer(const LabelCoalescer&) = delete;
  LabelCoalescer& operator=(const LabelCoalescer&) = delete;

  // One participant's pending block.
  struct Request {
    const std::vector<const Example*>* examples = nullptr;
    const AttributeSet* attributes = nullptr;
    std::vector<int32_t>* classes = nullptr;
    bool pending = false;
    std::exception_ptr error;
  };

  BlockOracle shared;
  // Turns to compute still free.
  int32_t free_turns = 1;
  // Participants that have not left, and those of them waiting for labels.
  size_t growing = 0;
  size_t waiting = 0;
  std::vector<Request> requests;
  std::vector<bool> left;
  // Calls made of the shared oracle, in all and in the round being made.
  int64_t calls = 0;
  int64_t round_calls = 0;
  std::mutex mutex;
  std::condition_variable changed;
};

// Participant `participant` starts computing (waits for a turn).
void enter_coalescer(LabelCoalescer& coalescer, size_t participant);

// Participant `participant` has ended: it gives up its turn and no round
// waits for it any longer. Called once, after enter.
void leave_coalescer(LabelCoalescer& coalescer, size_t participant);

// Makes the rounds, on the calling thread, until every participant has left.
void serve_coalescer(LabelCoalescer& coalescer);

// The block form participant `participant` labels through; its single-example
// form is `coalesced_label`.
BlockOracle coalesced_block(LabelCoalescer& coalescer, size_t participant);
Oracle coalesced_label(LabelCoalescer& coalescer, size_t participant);

}  // namespace silvix
