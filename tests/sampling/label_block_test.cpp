// Labelling blocks of examples on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/thread_pool.h"
#include "sampling/sampler.h"
#include "sampling/sampling_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;
using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;

// A block oracle that answers x mod 3 (or a bad class for x at `bad`) and
// keeps the size of each block it was handed.
struct RecordingBlockOracle {
  std::mutex mutex;
  std::vector<size_t> blocks;
  std::vector<int32_t> bad;
};

class LabelBlockTest : public ::testing::Test {
 protected:
  LabelBlockTest() {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 1000; ++i) rows.push_back({static_cast<double>(i), 0});
    examples = make_examples(attributes, rows);
    for (const Example& example : examples.examples) block.push_back(&example);
    auto seen = record;
    oracle.label = [](const Example& example, const AttributeSet&) {
      return static_cast<int32_t>(example.values[0].real) % 3;
    };
    oracle.block = [seen](const std::vector<const Example*>& given, const AttributeSet&,
                          std::vector<int32_t>& classes) {
      {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->blocks.push_back(given.size());
      }
      classes.clear();
      for (const Example* example : given) {
        const int32_t x = static_cast<int32_t>(example->values[0].real);
        const bool bad = std::find(seen->bad.begin(), seen->bad.end(), x) != seen->bad.end();
        classes.push_back(bad ? 10 + x : x % 3);
      }
    };
  }

  AttributeSet attributes = make_attributes(make_attribute(ATTR_REAL, "x"),
                                            make_attribute(ATTR_NOMINAL, "class", {"a", "b", "c"}));
  ExampleSet examples;
  std::vector<const Example*> block;
  std::shared_ptr<RecordingBlockOracle> record = std::make_shared<RecordingBlockOracle>();
  OracleInForce oracle;
};

// The classes come back in the examples' order whatever the threads; the block
// is cut into parts only when the oracle says it may be shared and there are
// threads to share it.
TEST_F(LabelBlockTest, ClassesInOrderWhateverTheThreads) {
  std::vector<int32_t> expected;
  for (int i = 0; i < 1000; ++i) expected.push_back(i % 3);
  struct Case {
    int32_t threads;
    bool shared;
    bool cut;
  };
  for (const Case c : {Case{1, true, false}, Case{4, false, false}, Case{2, true, true}, Case{4, true, true}}) {
    ThreadPool pool(c.threads);
    oracle.pool = &pool;
    oracle.block_shared = c.shared;
    record->blocks.clear();
    EXPECT_EQ(label_block(oracle, block, attributes), expected) << c.threads << " threads";
    // Every part but the last fills whole 64-example passes.
    size_t labelled = 0;
    size_t ragged = 0;
    for (const size_t size : record->blocks) {
      labelled += size;
      if (size % 64 != 0) ++ragged;
    }
    EXPECT_EQ(labelled, 1000u);
    EXPECT_EQ(ragged, 1u);
    EXPECT_EQ(record->blocks.size() > 1, c.cut) << c.threads << " threads";
  }
}

// A bad class is reported for the first example that has one, as when one
// thread labels the whole block.
TEST_F(LabelBlockTest, TheFirstBadClassIsReportedWhateverTheThreads) {
  record->bad = {700, 130, 990};
  const std::string expected = "the oracle gave class 140, not one of the 3 classes";
  for (int32_t threads : {1, 4}) {
    ThreadPool pool(threads);
    oracle.pool = &pool;
    oracle.block_shared = true;
    EXPECT_EQ(fatal_message([&] { label_block(oracle, block, attributes); }), expected) << threads << " threads";
  }
}

// The training set is labelled through the same parts.
TEST_F(LabelBlockTest, LabelWithOracleGivesTheSameLabelsOnThreads) {
  ThreadPool pool(4);
  oracle.pool = &pool;
  oracle.block_shared = true;
  label_with_oracle(examples, attributes, oracle);
  EXPECT_GT(record->blocks.size(), 1u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(examples.examples[static_cast<size_t>(i)].oracle_pending, 0);
    EXPECT_EQ(examples.examples[static_cast<size_t>(i)].oracle_class, i % 3);
  }
}

}  // namespace
}  // namespace silvix
