// Growth with independent nodes: every node draws from streams of its own, so
// the tree is the same at any thread count and with any oracle form, a node's
// subtree does not depend on how the rest of the tree grows, and a seed
// reproduces the run.
#include "growth/independent_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/thread_pool.h"
#include "growth/driver.h"
#include "growth/trace_report.h"
#include "growth_fixtures.h"
#include "sampling/distributions.h"
#include "support/captured_output.h"
#include "tree/printing.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;

using growth_test::all_combinations;
using growth_test::boolean_problem;
using growth_test::extraction_options;
using growth_test::unit_weights;

TEST(PathRandomState, TheSameKeyGivesTheSameStateAndAnyChangeAnother) {
  const RandomState base = path_random_state(100, {0, 1}, STREAM_NODE_SAMPLES);
  EXPECT_EQ(path_random_state(100, {0, 1}, STREAM_NODE_SAMPLES).state, base.state);
  EXPECT_FALSE(base.gaussian_cached);
  struct Key {
    uint32_t seed;
    std::vector<int32_t> path;
    uint32_t use;
  };
  const Key others[] = {
      {101, {0, 1}, STREAM_NODE_SAMPLES}, {100, {1, 0}, STREAM_NODE_SAMPLES}, {100, {0}, STREAM_NODE_SAMPLES},
      {100, {0, 1, 0}, STREAM_NODE_SAMPLES}, {100, {0, 1}, STREAM_PURITY}, {100, {0, 1}, STREAM_SPLIT_SAMPLES},
      {100, {}, STREAM_NODE_SAMPLES},        {100, {0, 2}, STREAM_NODE_SAMPLES}};
  std::vector<uint32_t> states = {base.state};
  for (const Key& key : others) {
    const uint32_t state = path_random_state(key.seed, key.path, key.use).state;
    for (uint32_t seen : states) EXPECT_NE(state, seen) << key.seed << " " << key.path.size() << " " << key.use;
    states.push_back(state);
  }
}

TEST(NodePath, ListsTheBranchesFromTheRoot) {
  TreeNode root;
  root.children.resize(2);
  root.children[1] = std::make_unique<TreeNode>();
  TreeNode& child = *root.children[1];
  child.parent = &root;
  child.branch = 1;
  child.children.resize(3);
  child.children[2] = std::make_unique<TreeNode>();
  TreeNode& grandchild = *child.children[2];
  grandchild.parent = &child;
  grandchild.branch = 2;
  EXPECT_EQ(node_path(root), std::vector<int32_t>{});
  EXPECT_EQ(node_path(child), std::vector<int32_t>{1});
  EXPECT_EQ(node_path(grandchild), (std::vector<int32_t>{1, 2}));
}

// Class 1 when a holds and b or c does, or when a does not and d and e do: a
// test of a at the root, and a few levels on both sides of it.
int32_t mixed_rule(const Example& example) {
  const auto v = [&example](int i) { return example.values[static_cast<size_t>(i)].index == 1; };
  if (v(0)) return v(1) || v(2) ? 1 : 0;
  return v(3) && v(4) ? 1 : 0;
}

// A block form of the rule that counts its calls.
struct CountingBlock {
  std::mutex lock;
  int calls = 0;
  BlockOracle form() {
    return [this](const std::vector<const Example*>& examples, const AttributeSet&, std::vector<int32_t>& classes) {
      const std::lock_guard<std::mutex> hold(lock);
      ++calls;
      classes.clear();
      for (const Example* example : examples) classes.push_back(mixed_rule(*example));
    };
  }
};

struct Grown {
  std::string trace;
  std::string listing;
  // With a boolean test at the root: its attribute and the subtree where it
  // is false.
  int32_t root_attribute = -1;
  std::string false_side;
  uint32_t random_after = 0;
};

struct NodesFixture {
  NodesFixture() : attributes(boolean_problem(6)) {
    training = all_combinations(6, [](const Example& e, const AttributeSet&) { return mixed_rule(e); }, attributes);
    weights = unit_weights(training);
    determine_attribute_distributions(attributes, training, weights);
  }
  Grown grow(const InductionOptions& options, const OracleInForce& oracle, uint32_t seed = 7) {
    RandomState random;
    seed_random(random, seed);
    CapturedOutput output;
    TextObserver observer(output.file());
    const ExtractionResult result =
        extract_tree({attributes, training, weights, empty, empty}, oracle, options, random, observer);
    Grown grown;
    grown.trace = output.text();
    CapturedOutput listing;
    print_subtree(listing.file(), result.tree.get(), attributes, 0);
    grown.listing = listing.text();
    const TreeNode& root = *result.tree;
    if (!root.is_leaf && root.split->kind == SPLIT_VALUE && root.children.size() == 2) {
      grown.root_attribute = root.split->attribute;
      CapturedOutput side;
      print_subtree(side.file(), root.children[1].get(), attributes, 0);
      grown.false_side = side.text();
    }
    grown.random_after = random.state;
    return grown;
  }
  AttributeSet attributes;
  ExampleSet training;
  ExampleSet empty;
  std::vector<float> weights;
};

OracleInForce rule_oracle() {
  OracleInForce oracle;
  oracle.label = [](const Example& example, const AttributeSet&) { return mixed_rule(example); };
  oracle.label_shared = true;
  return oracle;
}

InductionOptions independent(SplitSearch search) {
  InductionOptions options = extraction_options(search);
  options.independent_nodes = true;
  return options;
}

TEST(IndependentNodes, TheTreeIsTheSameAtAnyThreadCountAndWithAnyOracleForm) {
  for (SplitSearch search : {SEARCH_GREEDY, SEARCH_BEAM}) {
    SCOPED_TRACE(search == SEARCH_BEAM ? "beam" : "greedy");
    NodesFixture fixture;
    const Grown alone = fixture.grow(independent(search), rule_oracle());
    ASSERT_NE(alone.listing.find("|"), std::string::npos) << "the tree has more than one level";
    for (int32_t threads : {1, 2, 3, 8}) {
      ThreadPool pool(threads);
      CountingBlock shared_block;
      CountingBlock single_block;
      OracleInForce plain = rule_oracle();
      OracleInForce shared = rule_oracle();
      shared.block = shared_block.form();
      shared.block_shared = true;
      OracleInForce single = rule_oracle();
      single.block = single_block.form();
      for (OracleInForce* oracle : {&plain, &shared, &single}) {
        oracle->pool = &pool;
        const Grown grown = fixture.grow(independent(search), *oracle);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(grown.listing, alone.listing);
        EXPECT_EQ(grown.trace, alone.trace);
        EXPECT_EQ(grown.random_after, alone.random_after);
      }
    }
  }
}

TEST(IndependentNodes, ASubtreeDoesNotDependOnHowTheRestOfTheTreeGrows) {
  // The examples on the true side of the root's test lose weight: the false
  // side gets another share of the cases, other priorities and another place
  // in the order of expansion, but its own examples and streams stay as they
  // were.
  NodesFixture fixture;
  const InductionOptions options = independent(SEARCH_GREEDY);
  const Grown full = fixture.grow(options, rule_oracle());
  ASSERT_GE(full.root_attribute, 0) << full.listing;
  for (int32_t i = 0; i < fixture.training.count; ++i) {
    if (fixture.training.examples[i].values[full.root_attribute].index == 1 && i % 3 != 0) {
      fixture.weights[i] = 0.5f;
    }
  }
  const Grown reweighted = fixture.grow(options, rule_oracle());
  ASSERT_EQ(reweighted.root_attribute, full.root_attribute) << reweighted.listing;
  EXPECT_NE(reweighted.trace, full.trace);
  EXPECT_EQ(reweighted.false_side, full.false_side);
}

TEST(IndependentNodes, ASeedReproducesTheRunAndTheGeneratorMovesOn) {
  NodesFixture fixture;
  const Grown first = fixture.grow(independent(SEARCH_BEAM), rule_oracle(), 11);
  const Grown again = fixture.grow(independent(SEARCH_BEAM), rule_oracle(), 11);
  EXPECT_EQ(again.trace, first.trace);
  EXPECT_EQ(again.listing, first.listing);
  RandomState seeded;
  seed_random(seeded, 11);
  EXPECT_NE(first.random_after, seeded.state);
}

TEST(IndependentNodes, AnExpansionLabelsItsChildrenInOneCall) {
  // Without the purity test an expansion calls the block form once for its
  // children's samples, and once more only when the next leaf has no test
  // chosen yet: fewer calls than one per node sampled.
  NodesFixture fixture;
  InductionOptions options = independent(SEARCH_GREEDY);
  options.stop_test = false;
  CountingBlock block;
  OracleInForce oracle = rule_oracle();
  oracle.block = block.form();
  oracle.block_shared = true;
  const Grown grown = fixture.grow(options, oracle);
  int32_t expansions = 0;
  for (size_t at = grown.trace.find("REMOVING"); at != std::string::npos; at = grown.trace.find("REMOVING", at + 1)) {
    ++expansions;
  }
  ASSERT_GT(expansions, 2);
  EXPECT_LE(block.calls, 1 + 2 * expansions);

  CountingBlock one_stream;
  oracle.block = one_stream.form();
  options.independent_nodes = false;
  fixture.grow(options, oracle);
  EXPECT_LT(block.calls, one_stream.calls);
}

}  // namespace
}  // namespace silvix
