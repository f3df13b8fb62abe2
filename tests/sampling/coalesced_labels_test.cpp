// Several participants labelling through one coalescer: rounds of one call,
// each participant getting exactly its own classes.
#include "sampling/coalesced_labels.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "sampling/sampling_test_support.h"

namespace silvix {
namespace {

using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;

// The shared oracle: x mod 3, the blocks it was handed and the threads that
// called it. With `short_answer`, a block of more than `short_answer`
// examples is answered one class short.
struct SharedOracle {
  std::mutex mutex;
  std::vector<size_t> blocks;
  std::vector<std::thread::id> callers;
  size_t short_answer = 0;
  bool fail = false;
};

class CoalescedLabelsTest : public ::testing::Test {
 protected:
  CoalescedLabelsTest() {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({static_cast<double>(i), 0});
    examples = make_examples(attributes, rows);
  }

  BlockOracle shared_oracle() {
    return [this](const std::vector<const Example*>& given, const AttributeSet&, std::vector<int32_t>& classes) {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.blocks.push_back(given.size());
      record.callers.push_back(std::this_thread::get_id());
      if (record.fail) fatal_error("the model failed");
      classes.clear();
      for (const Example* example : given) classes.push_back(static_cast<int32_t>(example->values[0].real) % 3);
      if (record.short_answer > 0 && given.size() > record.short_answer) classes.pop_back();
    };
  }

  // The examples first .. first + count - 1 (of the participant's own copy
  // when `copy` is given).
  std::vector<const Example*> block(int first, int count, const ExampleSet* copy = nullptr) const {
    const ExampleSet& set = copy != nullptr ? *copy : examples;
    std::vector<const Example*> result;
    for (int i = first; i < first + count; ++i) result.push_back(&set.examples[static_cast<size_t>(i)]);
    return result;
  }

  // Runs the participants, participant p asking for the blocks plans[p] in
  // turn on a thread of its own while this thread serves; returns what each
  // got back, or its error.
  std::vector<std::vector<std::string>> run(const std::vector<std::vector<std::vector<const Example*>>>& plans,
                                            int32_t running) {
    LabelCoalescer coalescer(shared_oracle(), plans.size(), running);
    std::vector<std::vector<std::string>> answers(plans.size());
    std::vector<std::thread> threads;
    for (size_t p = 0; p < plans.size(); ++p) {
      threads.emplace_back([&, p] {
        enter_coalescer(coalescer, p);
        const BlockOracle own = coalesced_block(coalescer, p);
        for (const std::vector<const Example*>& asked : plans[p]) {
          std::vector<int32_t> classes;
          try {
            own(asked, attributes, classes);
            std::string text;
            for (const int32_t k : classes) text += static_cast<char>('0' + k);
            answers[p].push_back(text);
          } catch (const FatalError& error) {
            answers[p].push_back(error.message);
            break;
          }
        }
        leave_coalescer(coalescer, p);
      });
    }
    serve_coalescer(coalescer);
    for (std::thread& thread : threads) thread.join();
    calls = coalescer.calls;
    return answers;
  }

  static std::string classes_of(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += static_cast<char>('0' + i % 3);
    return text;
  }

  AttributeSet attributes = make_attributes(make_attribute(ATTR_REAL, "x"),
                                            make_attribute(ATTR_NOMINAL, "class", {"a", "b", "c"}));
  ExampleSet examples;
  SharedOracle record;
  int64_t calls = 0;
};

// Each round labels the waiting blocks in participant order in one call, from
// the serving thread; a participant that has left holds no round back, and
// the rounds are the same whatever may compute at once.
TEST_F(CoalescedLabelsTest, OneCallPerRoundInParticipantOrder) {
  const std::vector<std::vector<std::vector<const Example*>>> plans = {
      {block(0, 10), block(10, 5), block(40, 7)},
      {block(100, 3)},
      {block(50, 20), block(80, 1)},
  };
  const std::vector<std::vector<std::string>> expected = {
      {classes_of(0, 10), classes_of(10, 5), classes_of(40, 7)},
      {classes_of(100, 3)},
      {classes_of(50, 20), classes_of(80, 1)},
  };
  for (const int32_t running : {1, 2, 8}) {
    record.blocks.clear();
    record.callers.clear();
    EXPECT_EQ(run(plans, running), expected) << running;
    EXPECT_EQ(record.blocks, (std::vector<size_t>{10 + 3 + 20, 5 + 1, 7})) << running;
    EXPECT_EQ(calls, 3);
    for (const std::thread::id caller : record.callers) EXPECT_EQ(caller, std::this_thread::get_id());
  }
}

// A block holding the examples of an earlier block of its round (the same
// examples, or copies of them) is not sent again.
TEST_F(CoalescedLabelsTest, ATwinBlockIsLabelledOnce) {
  const ExampleSet copy = examples;
  ExampleSet changed = examples;
  changed.examples[12].values[0].real = 13.0f;
  changed.examples[12].values[1].index = 2;
  ExampleSet other_class = examples;
  other_class.examples[12].values[1].index = 2;
  const std::vector<std::vector<std::string>> answers =
      run({{block(10, 5)}, {block(10, 5, &copy)}, {block(10, 5, &changed)}, {block(10, 5, &other_class)}}, 2);
  std::string changed_classes = classes_of(10, 5);
  changed_classes[2] = '1';
  EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{
                         {classes_of(10, 5)}, {classes_of(10, 5)}, {changed_classes}, {classes_of(10, 5)}}));
  EXPECT_EQ(record.blocks, (std::vector<size_t>{10}));
}

// A failing call fails every block of it; an answer of the wrong length has
// each block asked alone, so each sees what it would have seen alone.
TEST_F(CoalescedLabelsTest, FailuresReachEveryoneAsTheyWouldAlone) {
  record.fail = true;
  EXPECT_EQ(run({{block(0, 4), block(4, 4)}, {block(20, 2)}}, 2),
            (std::vector<std::vector<std::string>>{{"the model failed"}, {"the model failed"}}));
  EXPECT_EQ(record.blocks.size(), 1u);

  record.fail = false;
  record.blocks.clear();
  record.short_answer = 5;
  const std::vector<std::vector<std::string>> answers = run({{block(0, 4)}, {block(20, 6)}}, 2);
  EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{classes_of(0, 4)}, {classes_of(20, 5)}}));
  EXPECT_EQ(record.blocks, (std::vector<size_t>{10, 4, 6}));
}

}  // namespace
}  // namespace silvix
