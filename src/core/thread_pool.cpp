#include "core/thread_pool.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

namespace silvix {

struct PoolLoop {
  const ChunkBody* body = nullptr;
  size_t count = 0;
  size_t grain = 1;
  size_t chunks = 0;
  // The next chunk to claim; chunks once claiming has stopped.
  size_t next = 0;
  // Chunks claimed and not yet ended.
  size_t running = 0;
  // The earliest chunk that threw, and its exception.
  size_t failed_chunk = std::numeric_limits<size_t>::max();
  std::exception_ptr error;
  // Told when the last running chunk ends with nothing left to claim.
  std::condition_variable finished;
};

namespace {

// Claims the loop's next chunk; the pool's mutex is held. A loop with nothing
// left to claim leaves the queue.
size_t claim_chunk(ThreadPool& pool, PoolLoop& loop) {
  const size_t chunk = loop.next++;
  ++loop.running;
  if (loop.next >= loop.chunks) {
    auto place = std::find(pool.loops.begin(), pool.loops.end(), &loop);
    if (place != pool.loops.end()) pool.loops.erase(place);
  }
  return chunk;
}

// Runs one chunk without the mutex and records how it ended.
void run_chunk(ThreadPool& pool, PoolLoop& loop, size_t chunk, std::unique_lock<std::mutex>& lock) {
  const size_t begin = chunk * loop.grain;
  const size_t end = std::min(loop.count, begin + loop.grain);
  std::exception_ptr error;
  lock.unlock();
  try {
    (*loop.body)(begin, end);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error) {
    if (chunk < loop.failed_chunk) {
      loop.failed_chunk = chunk;
      loop.error = error;
    }
    // Later chunks could not change what is thrown.
    if (loop.next < loop.chunks) {
      loop.next = loop.chunks;
      auto place = std::find(pool.loops.begin(), pool.loops.end(), &loop);
      if (place != pool.loops.end()) pool.loops.erase(place);
    }
  }
  --loop.running;
  if (loop.running == 0 && loop.next >= loop.chunks) loop.finished.notify_all();
}

void work(ThreadPool& pool) {
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.work_queued.wait(lock, [&pool] { return pool.stopping || !pool.loops.empty(); });
    if (pool.loops.empty()) return;
    PoolLoop& loop = *pool.loops.front();
    const size_t chunk = claim_chunk(pool, loop);
    run_chunk(pool, loop, chunk, lock);
  }
}

}  // namespace

ThreadPool::ThreadPool(int32_t threads) {
  const int32_t wanted = std::clamp(threads, 1, kMostPoolThreads) - 1;
  workers.reserve(static_cast<size_t>(wanted));
  try {
    for (int32_t i = 0; i < wanted; ++i) workers.emplace_back(work, std::ref(*this));
  } catch (const std::system_error&) {
    // No more threads to be had: the loops run on those there are.
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  work_queued.notify_all();
  for (std::thread& worker : workers) worker.join();
}

int32_t pool_threads_for(int32_t worker_threads) {
  if (worker_threads > 0) return std::min(worker_threads, kMostPoolThreads);
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int32_t>(std::clamp<unsigned>(cores, 1u, static_cast<unsigned>(kMostPoolThreads)));
}

int32_t pool_threads(const ThreadPool* pool) {
  return pool == nullptr ? 1 : static_cast<int32_t>(pool->workers.size()) + 1;
}

void parallel_for(ThreadPool* pool, size_t count, size_t grain, const ChunkBody& body) {
  if (count == 0) return;
  grain = std::max<size_t>(grain, 1);
  const size_t chunks = count / grain + (count % grain != 0 ? 1 : 0);
  if (pool == nullptr || pool->workers.empty() || chunks == 1) {
    for (size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain));
    return;
  }
  PoolLoop loop;
  loop.body = &body;
  loop.count = count;
  loop.grain = grain;
  loop.chunks = chunks;
  std::unique_lock<std::mutex> lock(pool->mutex);
  pool->loops.push_back(&loop);
  if (chunks - 1 >= pool->workers.size()) {
    pool->work_queued.notify_all();
  } else {
    for (size_t i = 1; i < chunks; ++i) pool->work_queued.notify_one();
  }
  while (loop.next < loop.chunks) {
    const size_t chunk = claim_chunk(*pool, loop);
    run_chunk(*pool, loop, chunk, lock);
  }
  loop.finished.wait(lock, [&loop] { return loop.running == 0; });
  lock.unlock();
  if (loop.error) std::rethrow_exception(loop.error);
}

}  // namespace silvix
