// A pool of worker threads for the parallel loops of one command.
//
// A pool of n threads holds n - 1 workers: the thread that runs a loop is the
// n-th and works on it too. A pool of one thread has no workers, and a loop
// on it (or on no pool) runs on the calling thread, chunk after chunk in index
// order, exactly as a plain loop does.
//
// parallel_for is the pool's one operation. It cuts an index range into
// chunks that threads claim in index order. The calling thread claims chunks
// of its own loop until none is left, and then waits only for chunks that
// other threads are running; it never waits for a chunk that is still queued.
// A chunk may therefore run a loop of its own on the same pool (a tuning
// candidate labelling a block of samples) without deadlock: idle workers take
// chunks of the oldest loop first, and whoever started a loop finishes what
// nobody has claimed.
//
// A chunk that throws stops the claiming of later chunks; once every claimed
// chunk has ended, the caller gets the exception of the earliest chunk that
// threw, as the plain loop would have thrown it. Results are whatever the body
// writes, so a body that writes only its own indices gives the same results
// whatever the thread count.
//
// The pool is owned by whoever made it; it must outlive every loop started on
// it, and no loop may be running when it is destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace silvix {

// The body of a parallel loop: handles the indices begin .. end - 1.
using ChunkBody = std::function<void(size_t begin, size_t end)>;

// One loop in progress; internal to the pool.
struct PoolLoop;

struct ThreadPool {
  // Starts threads - 1 workers (fewer when the system has no more to give).
  explicit ThreadPool(int32_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Guards everything below and every loop's claiming.
  std::mutex mutex;
  // Told when a loop is queued or the pool stops.
  std::condition_variable work_queued;
  // Loops with chunks nobody has claimed yet, oldest first.
  std::deque<PoolLoop*> loops;
  bool stopping = false;
  std::vector<std::thread> workers;
};

// The largest number of threads a pool is made with, whatever the setting.
inline constexpr int32_t kMostPoolThreads = 256;

// The threads a `worker_threads` setting asks for: the setting itself, or one
// per core for 0; at most kMostPoolThreads.
int32_t pool_threads_for(int32_t worker_threads);

// The threads a loop on the pool may run on, the caller's included: 1 for no
// pool.
int32_t pool_threads(const ThreadPool* pool);

// Runs body over 0 .. count - 1 in chunks of `grain` indices (the last one
// shorter), on the pool's threads and the caller's; see above.
void parallel_for(ThreadPool* pool, size_t count, size_t grain, const ChunkBody& body);

}  // namespace silvix
