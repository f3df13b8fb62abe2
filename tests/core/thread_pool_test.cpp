#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

TEST(ThreadPoolTest, ThreadCountsFollowTheSetting) {
  EXPECT_EQ(pool_threads(nullptr), 1);
  ThreadPool one(1);
  EXPECT_EQ(pool_threads(&one), 1);
  ThreadPool four(4);
  EXPECT_EQ(pool_threads(&four), 4);
  EXPECT_EQ(pool_threads_for(3), 3);
  EXPECT_GE(pool_threads_for(0), 1);
  EXPECT_EQ(pool_threads_for(1 << 30), kMostPoolThreads);
}

// Every index is handled once, by a chunk of the asked size, and what the body
// writes is the same whatever the thread count.
TEST(ThreadPoolTest, EveryIndexOnceInItsChunkWhateverTheThreads) {
  struct Case {
    size_t count;
    size_t grain;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {7, 3}, {64, 64}, {1000, 1}, {1000, 64}, {999, 0}};
  for (int32_t threads : {1, 2, 3, 4, 8}) {
    ThreadPool pool(threads);
    for (const Case& c : cases) {
      std::vector<int64_t> out(c.count, -1);
      std::vector<std::atomic<int32_t>> seen(c.count);
      const size_t grain = c.grain == 0 ? 1 : c.grain;
      parallel_for(&pool, c.count, c.grain, [&](size_t begin, size_t end) {
        EXPECT_EQ(begin % grain, 0u);
        EXPECT_EQ(end, std::min(c.count, begin + grain));
        for (size_t i = begin; i < end; ++i) {
          out[i] = static_cast<int64_t>(i * i) + 1;
          seen[i].fetch_add(1);
        }
      });
      for (size_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(out[i], static_cast<int64_t>(i * i) + 1) << threads << " threads, index " << i;
        ASSERT_EQ(seen[i].load(), 1) << threads << " threads, index " << i;
      }
    }
  }
}

TEST(ThreadPoolTest, OneThreadRunsTheChunksInOrderOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  ThreadPool none(0);
  ThreadPool one(1);
  for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &none, &one}) {
    std::vector<size_t> begins;
    parallel_for(pool, 10, 3, [&](size_t begin, size_t) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      begins.push_back(begin);
    });
    EXPECT_EQ(begins, (std::vector<size_t>{0, 3, 6, 9}));
  }
}

// Loops started from inside chunks, three deep, on pools smaller and larger
// than the outer loop: every one ends, with every sum right.
TEST(ThreadPoolTest, NestedLoopsOnTheSamePoolEnd) {
  for (int32_t threads : {2, 3, 4, 16}) {
    ThreadPool pool(threads);
    std::vector<int64_t> sums(12, 0);
    parallel_for(&pool, sums.size(), 1, [&](size_t outer, size_t) {
      std::vector<int64_t> middle(20, 0);
      parallel_for(&pool, middle.size(), 3, [&](size_t begin, size_t end) {
        for (size_t m = begin; m < end; ++m) {
          std::vector<int64_t> inner(100, 0);
          parallel_for(&pool, inner.size(), 7, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) inner[i] = static_cast<int64_t>(outer + m + i);
          });
          for (int64_t v : inner) middle[m] += v;
        }
      });
      for (int64_t v : middle) sums[outer] += v;
    });
    for (size_t outer = 0; outer < sums.size(); ++outer) {
      // Sum over m < 20 and i < 100 of outer + m + i.
      const int64_t expected = static_cast<int64_t>(2000 * outer) + 100 * 190 + 20 * 4950;
      EXPECT_EQ(sums[outer], expected) << threads << " threads, outer " << outer;
    }
  }
}

// A chunk's fatal error reaches the caller, from any thread, and the pool
// serves the next loop as before.
TEST(ThreadPoolTest, AnErrorInAChunkReachesTheCaller) {
  for (int32_t threads : {1, 2, 4}) {
    ThreadPool pool(threads);
    const std::string message = fatal_message([&] {
      parallel_for(&pool, 100, 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          if (i == 57) fatal_error(format_message("index %zu failed", i));
        }
      });
    });
    EXPECT_EQ(message, "index 57 failed") << threads << " threads";
    std::atomic<size_t> handled{0};
    parallel_for(&pool, 100, 4, [&](size_t begin, size_t end) { handled += end - begin; });
    EXPECT_EQ(handled.load(), 100u);
  }
}

// When several chunks fail, the caller gets the error of the earliest, as a
// plain loop would: whichever thread fails first, every chunk before it runs.
TEST(ThreadPoolTest, TheEarliestFailingChunksErrorWins) {
  for (int32_t threads : {1, 2, 4, 8}) {
    ThreadPool pool(threads);
    for (int round = 0; round < 20; ++round) {
      std::atomic<int32_t> ran_before_first{0};
      const std::string message = fatal_message([&] {
        parallel_for(&pool, 64, 1, [&](size_t index, size_t) {
          if (index < 5) {
            // The early chunks are slow, so later ones fail first.
            std::this_thread::yield();
            ++ran_before_first;
          }
          if (index == 5 || index == 9 || index == 40) fatal_error(format_message("index %zu failed", index));
        });
      });
      ASSERT_EQ(message, "index 5 failed") << threads << " threads, round " << round;
      ASSERT_EQ(ran_before_first.load(), 5) << threads << " threads, round " << round;
    }
  }
}

// An error inside a nested loop goes up through the chunk that started it.
TEST(ThreadPoolTest, AnErrorInANestedLoopReachesTheOuterCaller) {
  ThreadPool pool(4);
  const std::string message = fatal_message([&] {
    parallel_for(&pool, 8, 1, [&](size_t outer, size_t) {
      parallel_for(&pool, 50, 5, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          if (outer >= 3 && i == 20) fatal_error(format_message("outer %zu inner %zu failed", outer, i));
        }
      });
    });
  });
  EXPECT_EQ(message, "outer 3 inner 20 failed");
}

}  // namespace
}  // namespace silvix
