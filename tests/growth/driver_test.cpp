/*
 * Runs whole tree extractions on a small boolean problem whose oracle applies a two-of-three rule,
 * and checks the tree, the relabelled training set and what observers are told. DriverFixture
 * holds the inputs; a test picks options, a random state and an observer, and compares the
 * returned result with the events the observer received. Extraction writes oracle labels into the
 * training set, so tests that compare runs build a new fixture for each one. The last tests call
 * the estimation count and the simplification directly, the latter on trees built by hand.
 */
#include "growth/driver.h"
#include "growth/recording_observer.h"
#include "growth/trace_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/error.h"
#include "core/random.h"
#include "growth_fixtures.h"
#include "sampling/distributions.h"
#include "support/captured_output.h"
#include "support/fatal.h"
#include "tree/printing.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::fatal_message;

using growth_test::all_combinations;
using growth_test::boolean_problem;
using growth_test::extraction_options;
using growth_test::unit_weights;

// Builds the inputs in the order they depend on each other: attributes, examples over them, one
// weight per example, then the attribute distributions computed from all three.
struct DriverFixture {
  DriverFixture() : attributes(boolean_problem(4)) {
    training = all_combinations(4, growth_test::two_of_three_oracle(), attributes);
    weights = unit_weights(training);
    determine_attribute_distributions(attributes, training, weights);
  }
  // Runs with a text observer on the given stream and keeps only the tree. The last two example
  // sets are passed empty. The fixture's own training set is handed over, so its labels are
  // changed afterwards.
  std::unique_ptr<TreeNode> extract(const InductionOptions& options, RandomState& random, std::FILE* out) {
    TextObserver observer(out);
    return extract_tree({attributes, training, weights, empty, empty}, oracle, options, random, observer).tree;
  }
  AttributeSet attributes;
  ExampleSet training;
  ExampleSet empty;
  std::vector<float> weights;
  OracleInForce oracle{growth_test::two_of_three_oracle()};
};

TEST(ExtractTree, ChecksOracleAndSamplingFirst) {
  DriverFixture fixture;
  RandomState random;
  CapturedOutput output;
  InductionOptions options = extraction_options(SEARCH_BEAM);
  // The options are made for sampling, so switching off the oracle alone brings the two into
  // conflict.
  options.use_oracle = false;
  EXPECT_EQ(fatal_message([&] { fixture.extract(options, random, output.file()); }),
            "System error: do_sampling and use_oracle disagree");
  options.use_oracle = true;
  // With the options consistent again, the next check is reached: the oracle is wanted but has no
  // function to call.
  fixture.oracle.label = nullptr;
  EXPECT_EQ(fatal_message([&] { fixture.extract(options, random, output.file()); }),
            "tried to use oracle before one loaded");
  // Both refusals come before anything is reported, so the stream stays empty.
  EXPECT_EQ(output.text(), "");
}

TEST(ExtractTree, RootWithoutAClassIsFatal) {
  DriverFixture fixture;
  // With every weight zero, no class gets any support at the root, although the examples
  // themselves carry labels.
  fixture.weights.assign(fixture.weights.size(), 0.0f);
  RandomState random;
  CapturedOutput output;
  EXPECT_EQ(fatal_message([&] { fixture.extract(extraction_options(SEARCH_BEAM), random, output.file()); }),
            "none of the training examples has a class label");
}

TEST(ExtractTree, FindsTheTwoOfThreeRuleAndRelabelsTheTrainingSet) {
  DriverFixture fixture;
  // Wrong own labels: the oracle's labels decide.
  for (Example& example : fixture.training.examples) example.values[4].index = 0;
  RandomState random;
  CapturedOutput output;
  InductionOptions options = extraction_options(SEARCH_BEAM);
  std::unique_ptr<TreeNode> root = fixture.extract(options, random, output.file());
  ASSERT_FALSE(root->is_leaf);
  const Split& split = *root->split;
  EXPECT_EQ(split.kind, SPLIT_M_OF_N);
  // At least two of the three conditions must hold. Each tests for the value 1 on one of the
  // attributes 0 to 2; the fourth attribute plays no part in the rule. The order of the conditions
  // is left open.
  EXPECT_EQ(split.m, 2);
  ASSERT_EQ(split.conditions.size(), 3u);
  for (const MofNCondition& condition : split.conditions) {
    EXPECT_LT(condition.attribute, 3);
    EXPECT_EQ(condition.value, 1);
  }
  for (const Example& example : fixture.training.examples) {
    // Extraction asked the oracle once and stored the answer, so later readers of the training set
    // need not ask again.
    EXPECT_EQ(example.oracle_pending, 0);
    EXPECT_EQ(example.oracle_class, growth_test::two_of_three_oracle()(example, fixture.attributes));
  }
  const std::string text = output.text();
  // Two leaves of different classes under one test cannot be merged, so simplification leaves the
  // counts as they are.
  EXPECT_NE(text.find("\nBEFORE SIMPLIFICATION:\n\tTree has 1 internal nodes, 2 leaves, and 3 values\n"
                      "AFTER SIMPLIFICATION:\n\tTree has 1 internal nodes, 2 leaves, and 3 values\n"),
            std::string::npos);
  // The caller's options are left alone.
  EXPECT_EQ(options.min_estimation_count, 0);
}

TEST(ExtractTree, SameSeedSameTreeAndOutput) {
  std::string texts[2];
  std::string listings[2];
  for (int run = 0; run < 2; ++run) {
    // Everything is built anew for each run. A training set already relabelled by the first run
    // would make the second start from different inputs.
    DriverFixture fixture;
    RandomState random;
    seed_random(random, 7);
    CapturedOutput output;
    std::unique_ptr<TreeNode> root = fixture.extract(extraction_options(SEARCH_GREEDY), random, output.file());
    texts[run] = output.text();
    CapturedOutput listing;
    print_subtree(listing.file(), root.get(), fixture.attributes, 0);
    listings[run] = listing.text();
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(listings[0], listings[1]);
  // Two empty listings would also be equal, so one is checked for content.
  EXPECT_FALSE(listings[0].empty());
}

// Keeps what the extraction tells it, and asks for the progress table.
struct KeepingObserver : ExtractionObserver {
  // The rows are made only on request; an observer that does not override this gets none.
  bool wants_progress() const override { return true; }
  void stopping_criteria(const StopReasons& reasons) override { stops.push_back(reasons); }
  void best_tree_size(int32_t best) override { bests.push_back(best); }
  void tree_size(bool after, const TreeCounts& counts) override { sizes.push_back({after, counts}); }
  void progress_row(const ProgressRow& row) override { rows.push_back(row); }
  std::vector<StopReasons> stops;
  std::vector<int32_t> bests;
  std::vector<std::pair<bool, TreeCounts>> sizes;
  std::vector<ProgressRow> rows;
};

TEST(ExtractTree, ReturnsTheStopReasonsSizesAndProgressRowsItReported) {
  DriverFixture fixture;
  RandomState random;
  InductionOptions options = extraction_options(SEARCH_BEAM);
  // Turns on the choice of a best tree size, which the checks on bests and cut_back below rely on.
  options.validation_stop = 1;
  KeepingObserver observer;
  const ExtractionResult result =
      extract_tree({fixture.attributes, fixture.training, fixture.weights, fixture.empty, fixture.empty},
                   fixture.oracle, options, random, observer);
  ASSERT_TRUE(result.tree);
  ASSERT_EQ(observer.stops.size(), 1u);
  // Growth ended because no node was left to expand, not because of the size limit or patience.
  EXPECT_TRUE(result.stop.queue_empty);
  EXPECT_FALSE(result.stop.size_limit);
  EXPECT_FALSE(result.stop.patience);
  EXPECT_EQ(observer.stops[0].queue_empty, result.stop.queue_empty);
  ASSERT_EQ(observer.bests.size(), 1u);
  EXPECT_TRUE(result.sizes.cut_back);
  EXPECT_EQ(result.sizes.best_size, observer.bests[0]);
  // Sizes count internal nodes here: the single two-of-three test is the whole rule.
  EXPECT_EQ(result.sizes.best_size, 1);
  ASSERT_EQ(observer.sizes.size(), 2u);
  // The observer hears the size before simplification first and the size after it second; the flag
  // in each pair tells which is which.
  EXPECT_FALSE(observer.sizes[0].first);
  EXPECT_TRUE(observer.sizes[1].first);
  // Counts the returned tree afresh, so the reported sizes are tied to what the caller gets and
  // not just to the observer's copy.
  const TreeCounts kept = count_tree(result.tree.get());
  EXPECT_EQ(result.sizes.after_simplification.internal_nodes, kept.internal_nodes);
  EXPECT_EQ(result.sizes.after_simplification.leaves, kept.leaves);
  EXPECT_EQ(observer.sizes[0].second.values, result.sizes.before_simplification.values);
  // One row for the root and one per expansion, each told as it was measured.
  ASSERT_EQ(result.progress.size(), observer.rows.size());
  // At least two rows, so the loop sees both the root's row and one that follows an expansion.
  ASSERT_GE(result.progress.size(), 2u);
  for (size_t i = 0; i < result.progress.size(); ++i) {
    // Row i is measured with i internal nodes: row 0 describes the root while it is still a leaf,
    // row 1 the tree after the first expansion.
    EXPECT_EQ(result.progress[i].nodes, static_cast<int32_t>(i));
    EXPECT_EQ(result.progress[i].after_expansion, i > 0);
    EXPECT_EQ(result.progress[i].train_fidelity, observer.rows[i].train_fidelity);
  }
  // The exact comparison holds because the final tree agrees with the oracle on the entire
  // training set.
  EXPECT_EQ(result.progress.back().train_fidelity, 1.0);
}

// Asks to stop once it has been asked `asks_before_stop` times.
struct StoppingObserver : ExtractionObserver {
  explicit StoppingObserver(int32_t asks_before_stop) : left(asks_before_stop) {}
  bool stop_requested() override {
    ++asked;
    // The test comes before the decrement, so a start value of 2 answers false, false, true, and 0
    // stops at the first question.
    return left-- <= 0;
  }
  // One removal from the queue stands for one expansion, which makes this the count of expansions
  // begun.
  void queue_removal(float /*priority*/) override { ++expanded; }
  int32_t left;
  int32_t asked = 0;
  int32_t expanded = 0;
};

TEST(ExtractTree, AnObserverCanStopTheGrowthBeforeAnyExpansion) {
  DriverFixture fixture;
  // Single-attribute tests need several expansions for the rule.
  const InductionOptions options = extraction_options(SEARCH_GREEDY);
  // Runs one extraction and returns its fatal message, or an empty string when it finishes. The
  // tree is dropped, as only the observer's counters matter.
  auto run = [&](StoppingObserver& observer) {
    RandomState random;
    return fatal_message([&] {
      extract_tree({fixture.attributes, fixture.training, fixture.weights, fixture.empty, fixture.empty},
                   fixture.oracle, options, random, observer);
    });
  };
  // Allows more questions than this growth asks, so the run finishes and its count of expansions
  // sets how many stopping points the loop tries.
  StoppingObserver never(1000);
  EXPECT_EQ(run(never), "");
  // Makes sure that the loop also stops a growth that is well under way, not only one at its first
  // node.
  ASSERT_GE(never.expanded, 3);
  for (int32_t asks = 0; asks < never.expanded; ++asks) {
    SCOPED_TRACE(asks);
    StoppingObserver observer(asks);
    EXPECT_EQ(run(observer), "extraction interrupted");
    // Asked before each expansion: the last ask stopped it before the next one.
    EXPECT_EQ(observer.asked, asks + 1);
    // With asks = 2, two questions are answered false and two nodes expanded; the third question
    // stops the run, giving asked = 3 and expanded = 2.
    EXPECT_EQ(observer.expanded, asks);
  }
  // A recorder passes the question on to the observer it is given.
  StoppingObserver watcher(0);
  EXPECT_TRUE(RecordingObserver(false, &watcher).stop_requested());
  // With no observer to pass the question to, a recorder lets the growth go on.
  EXPECT_FALSE(RecordingObserver(false).stop_requested());
}

TEST(ExtractTree, ASilentObserverGetsTheSameTreeAndNoProgressRows) {
  std::string listings[2];
  for (int run = 0; run < 2; ++run) {
    DriverFixture fixture;
    RandomState random;
    seed_random(random, 11);
    CapturedOutput output;
    TextObserver text(output.file());
    // The base class itself serves as an observer: its methods have default bodies, so it can be
    // created and used without overriding any.
    ExtractionObserver silent;
    // Both branches of the conditional need one common type, hence the cast; the reference then
    // stays bound to the chosen observer.
    ExtractionObserver& observer = run == 0 ? static_cast<ExtractionObserver&>(text) : silent;
    const ExtractionResult result =
        extract_tree({fixture.attributes, fixture.training, fixture.weights, fixture.empty, fixture.empty},
                     fixture.oracle, extraction_options(SEARCH_GREEDY), random, observer);
    // Neither observer asks for the progress table, so the result holds no rows even when text is
    // written.
    EXPECT_TRUE(result.progress.empty());
    EXPECT_EQ(output.text().empty(), run == 1);
    CapturedOutput listing;
    print_subtree(listing.file(), result.tree.get(), fixture.attributes, 0);
    listings[run] = listing.text();
  }
  EXPECT_EQ(listings[0], listings[1]);
}

TEST(ExtractTree, RecordedEventsReplayAsTheTextOfADirectRun) {
  std::string texts[2];
  for (int run = 0; run < 2; ++run) {
    DriverFixture fixture;
    RandomState random;
    seed_random(random, 5);
    CapturedOutput output;
    TextObserver text(output.file());
    RecordingObserver recorder;
    ExtractionObserver& observer = run == 0 ? static_cast<ExtractionObserver&>(text) : recorder;
    InductionOptions options = extraction_options(SEARCH_BEAM);
    options.validation_stop = 1;
    extract_tree({fixture.attributes, fixture.training, fixture.weights, fixture.empty, fixture.empty},
                 fixture.oracle, options, random, observer);
    // The recorder writes nothing during the run; only this replay fills the output, through the
    // same kind of text observer as in the direct run.
    if (run == 1) recorder.replay(text);
    texts[run] = output.text();
  }
  EXPECT_EQ(texts[0], texts[1]);
  // Equal texts prove little if both lack the events, so one line from the growth and one from the
  // choice of size are looked for.
  EXPECT_NE(texts[0].find("INSERTING NODE WITH PRIORITY"), std::string::npos);
  EXPECT_NE(texts[0].find("BEST TREE HAS 1 NODES\n"), std::string::npos);
}

TEST(SetMinEstimationCount, TruncatesTheShareOfTheTrainingExamples) {
  ExampleSet training;
  // Only the count is set and no examples are added, as the share is taken from the count.
  training.count = 10;
  InductionOptions options;
  struct Case {
    float fraction;
    int32_t expected;
  };
  // The product is taken in double: 0.7f lies just below 0.7, so 10 x 0.7f
  // truncates to 6.
  for (const Case& c : {Case{0.0f, 0}, Case{0.25f, 2}, Case{0.29f, 2}, Case{0.7f, 6}, Case{1.0f, 10}}) {
    options.min_estimation_fraction = c.fraction;
    // Stores the result in the options it is given. A share of 0.25 of 10 is 2.5 and gives 2; 0.29
    // gives just under 2.9 and also 2, so nothing is rounded up.
    set_min_estimation_count(training, options);
    EXPECT_EQ(options.min_estimation_count, c.expected) << c.fraction;
  }
}

// Makes a leaf that knows its parent and its position among the parent's children. The parent
// pointer does not own; the caller takes ownership of the node.
std::unique_ptr<TreeNode> leaf_of(int32_t klass, TreeNode* parent, int32_t branch) {
  auto node = std::make_unique<TreeNode>();
  node->majority_class = klass;
  node->parent = parent;
  node->branch = branch;
  return node;
}

// Turns a leaf into an internal node with one new leaf per class given, leaving its own majority
// class alone. The children point back to the node by address, so it must stay where it is
// afterwards. The fractions of 0.5 add up to 1 for two children, the number used below.
void make_internal(TreeNode& node, const AttributeSet& attributes, std::vector<int32_t> child_classes) {
  node.is_leaf = false;
  node.split = make_split(SPLIT_VALUE, static_cast<int32_t>(child_classes.size()), attributes);
  node.branch_fraction.assign(child_classes.size(), 0.5f);
  for (size_t i = 0; i < child_classes.size(); ++i) {
    node.children.push_back(leaf_of(child_classes[i], &node, static_cast<int32_t>(i)));
  }
}

TEST(SimplifyTree, CollapsesClimbAsLongAsChildrenAgree) {
  const AttributeSet attributes = boolean_problem(2);
  // root(0) -> [inner(0) -> leaves 0, 0], leaf 0: everything collapses.
  TreeNode root;
  root.majority_class = 0;
  make_internal(root, attributes, {0, 0});
  make_internal(*root.children[0], attributes, {0, 0});
  // The inner node has to become a leaf of class 0 first; only then does the root have two leaves
  // of one class and collapse in turn.
  simplify_tree(root);
  EXPECT_TRUE(root.is_leaf);
  EXPECT_TRUE(root.children.empty());

  // root(0) -> [inner(0) -> leaves 0, 1], leaf 0: nothing collapses.
  TreeNode mixed;
  mixed.majority_class = 0;
  make_internal(mixed, attributes, {0, 0});
  make_internal(*mixed.children[0], attributes, {0, 1});
  // The inner node's majority class equals that of its sibling leaf, but its own leaves differ. It
  // stays internal, and a root with an internal child is not collapsed.
  simplify_tree(mixed);
  EXPECT_FALSE(mixed.is_leaf);
  EXPECT_FALSE(mixed.children[0]->is_leaf);

  // root(1) -> [inner(0) -> leaves 0, 0], leaf 1: the inner node collapses,
  // the root keeps its test.
  TreeNode partial;
  partial.majority_class = 1;
  make_internal(partial, attributes, {0, 1});
  make_internal(*partial.children[0], attributes, {0, 0});
  // After the inner node collapses, the root has leaves of class 0 and 1, so the climb ends there.
  simplify_tree(partial);
  EXPECT_FALSE(partial.is_leaf);
  EXPECT_TRUE(partial.children[0]->is_leaf);
}

}  // namespace
}  // namespace silvix
