/*
 * Participant threads post a request in their own slot and sleep, while the thread in
 * serve_coalescer collects the pending slots, calls the shared oracle and writes classes or an
 * error back through them. The slots and the counts of waiting, growing and free turns are shared
 * under one mutex. A single condition variable carries three kinds of wait (for a free turn, for
 * labels, for a complete round), so each change notifies all waiters. A participant enters before
 * it labels through its oracle and leaves at the end.
 */
#include "sampling/coalesced_labels.h"

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "data/model.h"

namespace silvix {
namespace {

// Whether two examples show the oracle the same values (the class aside).
bool same_inputs(const Example& a, const Example& b, const AttributeSet& attributes) {
  // Two missing values match whatever index they hold; a missing and a present one never do.
  for (int32_t i = 0; i < attributes.count; ++i) {
    if (i == attributes.class_index) continue;
    const AttributeValue& x = a.values[static_cast<size_t>(i)];
    const AttributeValue& y = b.values[static_cast<size_t>(i)];
    if (x.missing != y.missing || (x.missing == 0 && x.index != y.index)) return false;
  }
  return true;
}

bool same_block(const LabelCoalescer::Request& a, const LabelCoalescer::Request& b) {
  // Attribute sets are compared by address, and the sizes first, so that the loop can index both
  // blocks with the same i.
  if (a.attributes != b.attributes || a.examples->size() != b.examples->size()) return false;
  for (size_t i = 0; i < a.examples->size(); ++i) {
    const Example* x = (*a.examples)[i];
    const Example* y = (*b.examples)[i];
    if (x != y && !same_inputs(*x, *y, *a.attributes)) return false;
  }
  return true;
}

// Labels the blocks of the group, all under one attribute set, in one call,
// in their order.
void label_group(LabelCoalescer& coalescer, const std::vector<LabelCoalescer::Request*>& group) {
  std::vector<const Example*> block;
  for (const LabelCoalescer::Request* request : group) {
    block.insert(block.end(), request->examples->begin(), request->examples->end());
  }
  std::exception_ptr error;
  std::vector<int32_t> classes;
  try {
    coalescer.shared(block, *group.front()->attributes, classes);
    ++coalescer.round_calls;
  } catch (...) {
    // The error is kept rather than thrown on, since the participants sleep until the round clears
    // their pending flags.
    error = std::current_exception();
  }
  // An answer of the wrong length cannot be shared out: each block is asked
  // alone, and gets what it would have got alone.
  const bool alone = !error && classes.size() != block.size() && group.size() > 1;
  size_t at = 0;
  for (LabelCoalescer::Request* request : group) {
    const size_t size = request->examples->size();
    if (error) {
      request->error = error;
    } else if (alone) {
      try {
        coalescer.shared(*request->examples, *request->attributes, *request->classes);
      } catch (...) {
        request->error = std::current_exception();
      }
      ++coalescer.round_calls;
    } else if (classes.size() != block.size()) {
      *request->classes = std::move(classes);
    } else {
      // With blocks of 3 and 2 examples, the first takes classes 0 to 2 and the second, at 3,
      // takes 3 and 4.
      request->classes->assign(classes.begin() + static_cast<std::ptrdiff_t>(at),
                               classes.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    at += size;
  }
}

// Labels every pending block; the mutex is held on entry and exit, released
// while the oracle works. Every participant still growing is waiting, so no
// request can change meanwhile.
void run_round(LabelCoalescer& coalescer, std::unique_lock<std::mutex>& lock) {
  std::vector<LabelCoalescer::Request*> pending;
  for (LabelCoalescer::Request& request : coalescer.requests) {
    if (request.pending) pending.push_back(&request);
  }
  lock.unlock();
  // Each block's earlier twin in the round, if any.
  std::vector<size_t> twin(pending.size(), pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    for (size_t j = 0; j < i && twin[i] == pending.size(); ++j) {
      // The value pending.size() means no twin. Only blocks without a twin are compared against,
      // so a twin always points at a block that was itself labelled: blocks A, B, A, A give 4, 4,
      // 0, 0.
      if (twin[j] == pending.size() && same_block(*pending[j], *pending[i])) twin[i] = j;
    }
  }
  coalescer.round_calls = 0;
  std::vector<LabelCoalescer::Request*> group;
  // The extra step at i == pending.size() labels the last group. Attribute sets P, P, Q give the
  // groups {0, 1} and {2}; a twin is skipped and does not split a group.
  for (size_t i = 0; i <= pending.size(); ++i) {
    const bool own = i < pending.size() && twin[i] == pending.size();
    if (i == pending.size() || (own && !group.empty() && group.front()->attributes != pending[i]->attributes)) {
      if (!group.empty()) label_group(coalescer, group);
      group.clear();
    }
    if (own) group.push_back(pending[i]);
  }
  // Runs after all groups are labelled, because only then does each original hold its classes or
  // its error.
  for (size_t i = 0; i < pending.size(); ++i) {
    if (twin[i] == pending.size()) continue;
    const LabelCoalescer::Request& original = *pending[twin[i]];
    pending[i]->error = original.error;
    if (!original.error) *pending[i]->classes = *original.classes;
  }
  lock.lock();
  for (LabelCoalescer::Request* request : pending) request->pending = false;
  // Lowered here and not by the woken participants; otherwise the server could still see waiting
  // equal to growing and start a round with nothing pending.
  coalescer.waiting -= pending.size();
  coalescer.calls += coalescer.round_calls;
  coalescer.changed.notify_all();
}

// Expects the mutex held; the wait releases it while no turn is free.
void take_turn(LabelCoalescer& coalescer, std::unique_lock<std::mutex>& lock) {
  coalescer.changed.wait(lock, [&coalescer] { return coalescer.free_turns > 0; });
  --coalescer.free_turns;
}

void label_coalesced(LabelCoalescer& coalescer, size_t participant, const std::vector<const Example*>& examples,
                     const AttributeSet& attributes, std::vector<int32_t>& classes) {
  // An empty block is answered at once: it joins no round and the participant keeps its turn.
  if (examples.empty()) {
    classes.clear();
    return;
  }
  std::unique_lock<std::mutex> lock(coalescer.mutex);
  LabelCoalescer::Request& request = coalescer.requests[participant];
  // The slot points at the caller's own objects, which stay alive because the caller sleeps below
  // until pending is cleared.
  request = {&examples, &attributes, &classes, true, nullptr};
  ++coalescer.waiting;
  ++coalescer.free_turns;
  coalescer.changed.notify_all();
  coalescer.changed.wait(lock, [&request] { return !request.pending; });
  // The turn is taken back before any error is thrown, so a failed participant also holds one when
  // leave_coalescer returns it.
  take_turn(coalescer, lock);
  if (request.error) std::rethrow_exception(std::exchange(request.error, nullptr));
}

}  // namespace

// At least one turn exists even if running is 0 or negative, as otherwise no participant could get
// past enter_coalescer.
LabelCoalescer::LabelCoalescer(BlockOracle shared_in, size_t participants, int32_t running)
    : shared(std::move(shared_in)),
      free_turns(std::max<int32_t>(running, 1)),
      growing(participants),
      requests(participants),
      left(participants, false) {}

void enter_coalescer(LabelCoalescer& coalescer, size_t /*participant*/) {
  std::unique_lock<std::mutex> lock(coalescer.mutex);
  take_turn(coalescer, lock);
}

void leave_coalescer(LabelCoalescer& coalescer, size_t participant) {
  std::unique_lock<std::mutex> lock(coalescer.mutex);
  // A repeated call changes nothing, so growing is not lowered twice nor a turn added that nobody
  // held.
  if (coalescer.left[participant]) return;
  coalescer.left[participant] = true;
  --coalescer.growing;
  ++coalescer.free_turns;
  coalescer.changed.notify_all();
}

void serve_coalescer(LabelCoalescer& coalescer) {
  std::unique_lock<std::mutex> lock(coalescer.mutex);
  for (;;) {
    // With 3 growing and 2 waiting the server sleeps on; if the third leaves, 2 equal 2 and the
    // round starts, which is why leaving notifies too.
    coalescer.changed.wait(lock, [&coalescer] {
      return coalescer.growing == 0 || (coalescer.waiting > 0 && coalescer.waiting == coalescer.growing);
    });
    if (coalescer.growing == 0) return;
    run_round(coalescer, lock);
  }
}

BlockOracle coalesced_block(LabelCoalescer& coalescer, size_t participant) {
  return [&coalescer, participant](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                                   std::vector<int32_t>& classes) {
    label_coalesced(coalescer, participant, examples, attributes, classes);
  };
}

Oracle coalesced_label(LabelCoalescer& coalescer, size_t participant) {
  return [&coalescer, participant](const Example& example, const AttributeSet& attributes) {
    const std::vector<const Example*> block{&example};
    std::vector<int32_t> classes;
    label_coalesced(coalescer, participant, block, attributes, classes);
    // A wrong-length answer to a single block is passed on as it came, so the length is checked
    // here before front() is read.
    if (classes.size() != 1) fatal_error("the oracle gave no class for an example");
    return classes.front();
  };
}

}  // namespace silvix
