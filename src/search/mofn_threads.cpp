/*
 * Runs one pass of extensions as tasks on the pool and gathers what they admit. A task borrows an
 * idle scratch, sets it to its member unless it already is, and lets the operator fill a beam that
 * belongs to the task alone. Running tasks change only the idle list in common, under a mutex. The
 * caller keeps the scratches from pass to pass, so their sweeps stay prepared while the member
 * tallies are redone.
 */
#include "search/mofn_threads.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "core/thread_pool.h"

namespace silvix {

namespace {

// One member's extensions by one operator from a run of the candidates,
// first .. last - 1.
struct ExtensionTask {
  size_t member = 0;
  MofNOperatorKind kind = MOFN_ADD_CONDITION_KEEP_M;
  size_t first = 0;
  size_t last = 0;
};

// About `parts` runs of consecutive candidates covering the list, each cut
// where the attribute changes once it holds its share, so that a run sweeps
// the thresholds of an attribute alone.
std::vector<std::pair<size_t, size_t>> candidate_runs(const SplitList& candidates, size_t parts) {
  std::vector<std::pair<size_t, size_t>> runs;
  // Rounded up: 100 candidates in 6 parts give a share of 17, while 20 in 6 parts give 4, which
  // the minimum lifts to 8.
  const size_t share = std::max(kFewestRunCandidates, (candidates.size() + parts - 1) / std::max<size_t>(parts, 1));
  size_t start = 0;
  // Going one past the last index closes the final run, which may be shorter than the share. With
  // a share of 8, ten candidates on one attribute and five on the next give the runs 0 to 10 and
  // 10 to 15; an empty list gives none.
  for (size_t i = 1; i <= candidates.size(); ++i) {
    if (i == candidates.size() ||
        (i - start >= share && candidates[i]->attribute != candidates[i - 1]->attribute)) {
      runs.emplace_back(start, i);
      start = i;
    }
  }
  return runs;
}

}  // namespace

std::unique_ptr<ExtensionScratch> new_scratch(const NodeCases& cases, const NodeCaseList& node_cases,
                                              const SplitList& candidates,
                                              const ExtensionScratch* prepared) {
  auto scratch = std::make_unique<ExtensionScratch>();
  scratch->tally.cases = &node_cases;
  if (prepared != nullptr) {
    share_extension_sweep(cases.attributes, prepared->tally, scratch->tally);
  } else {
    prepare_extension_sweep(cases.attributes, node_cases, candidates, scratch->tally, cases.sorted_columns);
  }
  return scratch;
}

// The used structure comes first because the summary is taken from it. The tally then points into
// the scratch itself, so a scratch must stay at its address, as it does when held by unique_ptr.
void set_scratch_member(const NodeCases& cases, const UsedStructure& used, const NodeCaseList& node_cases,
                        const ScoredSplit& member, size_t index, ExtensionScratch& scratch) {
  copy_and_update_used_structure(cases.attributes, used, scratch.used, *member.test);
  summarize_used_structure(cases.attributes, scratch.used, scratch.tally.summary);
  scratch.tally.summarized = &scratch.used;
  tally_member(*member.test, node_cases, scratch.tally);
  scratch.member = index;
}

void extend_on_threads(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates,
                       const Beam& beam, const std::vector<size_t>& members, const UsedStructure& used,
                       const NodeCaseList& node_cases, std::vector<std::unique_ptr<ExtensionScratch>>& scratches,
                       Beam& grown) {
  const size_t threads = static_cast<size_t>(pool_threads(cases.pool));
  const size_t per_run = std::max<size_t>(members.size() * options.mofn_operators.size(), 1);
  // Aims at about four tasks per thread, so that a thread done early finds more work: 8 threads, 2
  // members and 2 operators give 35 / 4 = 8 runs, hence 32 tasks.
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
    // An index is good for one pass only, since merging can move the members; a stale one could
    // match another member and reuse the wrong tally.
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
      // The candidate range is widened again before the scratch goes back, since another thread
      // may take it at once. Being declared after spare, this is destroyed first, while a spare
      // scratch still exists.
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
  // Goes by the order the tasks were listed in, not the order they finished in, so thread timing
  // cannot change which of two equal scores comes first.
  for (Beam& task_beam : passed) merge_beam(task_beam, grown);
}

}  // namespace silvix
