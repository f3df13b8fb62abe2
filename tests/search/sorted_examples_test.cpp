// The columns handed down the tree must order every node's cases exactly as
// sorting them afresh at the node does: through several levels of real splits
// that route missing values fractionally to every branch, with tied values,
// -0 beside +0, values that are not numbers, and samples merged in.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/random.h"
#include "search/candidates.h"
#include "search/sorted_examples.h"
#include "search/threshold_sweep.h"
#include "split_fixtures.h"
#include "support/fatal.h"
#include "tree/node.h"

namespace silvix {
namespace {

using testing::make_attributes;

std::vector<uint32_t> value_bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

void expect_same_column(const SortedColumn& a, const SortedColumn& b, const std::string& where) {
  EXPECT_EQ(value_bits(a.values), value_bits(b.values)) << where;
  EXPECT_EQ(a.cases, b.cases) << where;
  EXPECT_EQ(a.missing, b.missing) << where;
  EXPECT_EQ(a.not_a_number, b.not_a_number) << where;
}

// Random examples over three real attributes (few distinct levels so that
// values tie; missing now and then, sometimes not a number, -0 beside +0), a
// nominal and a boolean one.
class RandomProblem {
 public:
  explicit RandomProblem(int32_t seed)
      : attributes(make_attributes({{ATTR_REAL, 1},
                                    {ATTR_NOMINAL, 3},
                                    {ATTR_REAL, 1},
                                    {ATTR_BOOLEAN, 2},
                                    {ATTR_REAL, 1},
                                    {ATTR_NOMINAL, 3}})) {
    seed_random(random_, seed);
    levels_ = 2 + draw(12);
    examples = make(50 + draw(150));
    samples = make(40);
    const bool unit = seed % 2 == 0;
    for (int32_t i = 0; i < examples.count; ++i) {
      const bool at_root = draw(6) != 0;
      weights.push_back(!at_root ? 0.0f : unit ? 1.0f : static_cast<float>(1 + draw(9)) / 7.0f);
    }
  }

  int32_t draw(int32_t limit) { return random_int15(random_) % limit; }

  AttributeSet attributes;
  ExampleSet examples;
  ExampleSet samples;
  std::vector<float> weights;

 private:
  ExampleSet make(int32_t count) {
    auto real = [&]() {
      if (draw(6) == 0) return testing::Cell(testing::kMissing);
      if (draw(15) == 0) return testing::Cell(std::numeric_limits<double>::quiet_NaN());
      const double value = (draw(levels_) - levels_ / 2) / 4.0;
      return testing::Cell(value == 0.0 && draw(2) == 0 ? -0.0 : value);
    };
    auto discrete = [&](int32_t values) {
      return draw(8) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(values));
    };
    ExampleSet set;
    for (int32_t i = 0; i < count; ++i) {
      set.examples.push_back(testing::make_example(
          attributes, {real(), discrete(3), real(), discrete(2), real(), testing::Cell(draw(3))}));
    }
    set.count = count;
    return set;
  }

  RandomState random_{};
  int32_t levels_ = 2;
};

std::vector<const Example*> listed(const ExampleSet& examples, const std::vector<int32_t>& reached) {
  std::vector<const Example*> cases;
  for (int32_t i : reached) cases.push_back(&examples.examples[static_cast<size_t>(i)]);
  return cases;
}

struct Walk {
  RandomProblem& problem;
  int32_t nodes = 0;
  int32_t fractional_nodes = 0;
  int32_t merged_columns = 0;

  // Checks the node's columns against a fresh sort, then splits the node by a
  // random candidate and walks its children.
  void visit(const std::vector<float>& weights, const SortedExamples& sorted, int32_t depth,
             const std::string& where) {
    const AttributeSet& attributes = problem.attributes;
    const ExampleSet& examples = problem.examples;
    const std::vector<int32_t> reached = reached_examples(weights, examples.count);
    ++nodes;
    if (std::any_of(reached.begin(), reached.end(), [&](int32_t i) { return weights[i] != 1.0f; })) {
      ++fractional_nodes;
    }
    ASSERT_EQ(sorted.example_count, reached.size()) << where;
    const std::vector<const Example*> cases = listed(examples, reached);
    for (int32_t a = 0; a < attributes.count; ++a) {
      const bool real = attributes.attributes[a].type == ATTR_REAL && a != attributes.class_index;
      ASSERT_EQ(holds_column(sorted, a), real) << where;
      if (!real) continue;
      SortedColumn fresh;
      sort_column(cases, a, fresh);
      expect_same_column(sorted.columns[static_cast<size_t>(a)], fresh,
                         where + " attribute " + std::to_string(a));
    }
    check_samples_merged(sorted, cases, where);

    // The thresholds made from the columns are those made by sorting.
    const SearchSettings options = search_settings(InductionOptions{});
    const SplitList fixed = make_candidate_splits(attributes, options);
    const SplitList from_columns =
        add_threshold_splits(attributes, examples, weights, options, fixed, &reached, &sorted);
    const SplitList from_sort = add_threshold_splits(attributes, examples, weights, options, fixed, &reached);
    ASSERT_EQ(from_columns.size(), from_sort.size()) << where;
    for (size_t k = 0; k < from_sort.size(); ++k) {
      EXPECT_EQ(from_columns[k]->attribute, from_sort[k]->attribute) << where;
      EXPECT_EQ(std::bit_cast<uint32_t>(from_columns[k]->threshold), std::bit_cast<uint32_t>(from_sort[k]->threshold))
          << where << " candidate " << k;
    }
    if (depth == 0 || reached.size() < 4) return;

    // A random test routes the examples; one whose value is missing goes to
    // every branch by the branch fractions.
    TreeNode node;
    node.split = from_sort[static_cast<size_t>(problem.draw(static_cast<int32_t>(from_sort.size())))];
    const int32_t branches = node.split->branch_count;
    node.branch_fraction.assign(static_cast<size_t>(branches), 0.0f);
    int32_t total = 0;
    for (float& fraction : node.branch_fraction) {
      fraction = static_cast<float>(1 + problem.draw(5));
      total += static_cast<int32_t>(fraction);
    }
    for (float& fraction : node.branch_fraction) fraction /= static_cast<float>(total);
    std::vector<std::vector<int32_t>> child_reached;
    const std::vector<std::vector<float>> child_weights =
        distribute_weights(node, examples, weights, &reached, &child_reached);
    const std::vector<SortedExamples> children = partition_sorted_examples(sorted, reached, child_reached);
    ASSERT_EQ(children.size(), static_cast<size_t>(branches)) << where;
    for (int32_t b = 0; b < branches; ++b) {
      visit(child_weights[b], children[b], depth - 1, where + "/" + std::to_string(b));
    }
  }

  // Samples behind the examples, merged into the columns, order as a fresh
  // sort of all the cases does; without samples the column is the examples'.
  void check_samples_merged(const SortedExamples& sorted, const std::vector<const Example*>& examples,
                            const std::string& where) {
    std::vector<const Example*> cases = examples;
    const int32_t sample_count = problem.draw(problem.samples.count + 1);
    for (int32_t i = 0; i < sample_count; ++i) cases.push_back(&problem.samples.examples[static_cast<size_t>(i)]);
    SortedColumns store;
    store.presorted = &sorted;
    SortedColumns plain;
    plain.presorted = &sorted;
    for (int32_t a : {0, 2, 4}) {
      SortedColumn own;
      SortedColumn fresh;
      sort_column(cases, a, fresh);
      // Asked twice: the second answer is the stored one.
      for (int32_t round = 0; round < 2; ++round) {
        expect_same_column(node_sorted_column(cases, a, &store, own), fresh,
                           where + " with " + std::to_string(sample_count) + " samples, attribute " +
                               std::to_string(a));
      }
      sort_column(examples, a, fresh);
      expect_same_column(node_sorted_column(examples, a, &plain, own), fresh, where + " no samples");
      ++merged_columns;
    }
  }
};

TEST(SortedExamples, PartitionedColumnsEqualFreshlySortedOnes) {
  int32_t nodes = 0;
  int32_t fractional = 0;
  for (int32_t seed = 1; seed <= 40; ++seed) {
    RandomProblem problem(seed);
    const std::vector<int32_t> root = reached_examples(problem.weights, problem.examples.count);
    Walk walk{problem};
    walk.visit(problem.weights, sort_examples(problem.attributes, problem.examples, root), 4,
               "seed " + std::to_string(seed));
    nodes += walk.nodes;
    fractional += walk.fractional_nodes;
  }
  // The walks reach deep, fractional nodes among them.
  EXPECT_GE(nodes, 400);
  EXPECT_GE(fractional, 100);
}

TEST(SortedExamples, MismatchedListsAreASystemError) {
  RandomProblem problem(3);
  const std::vector<int32_t> root = reached_examples(problem.weights, problem.examples.count);
  const SortedExamples sorted = sort_examples(problem.attributes, problem.examples, root);
  const std::vector<int32_t> fewer(root.begin(), root.end() - 1);
  // A stranger: an example that is not at the parent.
  const std::vector<int32_t> stranger = {problem.examples.count + 5};
  const std::vector<const Example*> too_few = listed(problem.examples, fewer);
  const std::string messages[] = {
      testing::fatal_message([&] { partition_sorted_examples(sorted, fewer, {fewer}); }),
      testing::fatal_message([&] { partition_sorted_examples(sorted, root, {stranger}); }),
      testing::fatal_message([&] {
        SortedColumn merged;
        merge_sample_cases(sorted.columns[0], too_few, too_few.size(), 0, merged);
      }),
  };
  for (const std::string& message : messages) {
    EXPECT_EQ(message.rfind("System error", 0), 0u) << message;
  }
}

}  // namespace
}  // namespace silvix
