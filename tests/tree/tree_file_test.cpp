// Saved trees read back as the tree they were saved from; bad files are
// refused with what is wrong; the rules merge the tests on each path.
#include "tree/tree_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "mixed_tree.h"
#include "support/captured_output.h"
#include "tree/classification.h"
#include "tree/printing.h"
#include "tree/rules.h"

namespace silvix {
namespace {

using testing::capture;
using testing::make_mixed_tree;

// Renders the tree as text through print_subtree, so that two trees can be compared with one
// string comparison and a difference shows up readably.
std::string listing(const TreeNode& root, const AttributeSet& attributes) {
  return capture([&](std::FILE* out) { print_subtree(out, &root, attributes, 0); });
}

// Reads the text and returns the message of the FatalError it raises. Text that is accepted gives
// "no error", so a case that should have been refused fails its comparison instead of passing
// unnoticed. The name t.json only labels the text and comes back as the prefix of the messages.
std::string error_of(const std::string& text) {
  try {
    tree_from_json(text, "t.json");
  } catch (const FatalError& error) {
    return error.message;
  }
  return "no error";
}

TEST(TreeFileTest, ASavedTreeReadsBackAsTheSameTree) {
  testing::MixedTree tree = make_mixed_tree();
  tree.root->children[0]->class_weight[0] = 0.1f;  // not exact in decimal
  const std::string text = tree_to_json(*tree.root, tree.attributes);
  const SavedTree saved = tree_from_json(text, "t.json");
  EXPECT_EQ(attribute_mismatch(saved.attributes, tree.attributes), "");
  EXPECT_EQ(listing(*saved.root, saved.attributes), listing(*tree.root, tree.attributes));
  // Saving the tree that was read must give the same text again, which also covers fields that the
  // listing may not show.
  EXPECT_EQ(tree_to_json(*saved.root, saved.attributes), text);
  // Compared exactly and not within a tolerance: the saved digits must be enough to restore the
  // same float.
  EXPECT_EQ(saved.root->children[0]->class_weight[0], 0.1f);
  EXPECT_EQ(tree_rules(*saved.root, saved.attributes), tree_rules(*tree.root, tree.attributes));
  // Missing values go down every branch by the saved fractions.
  Example example;
  // One slot for each of the five attributes, the class included.
  example.values.resize(5);
  for (AttributeValue& value : example.values) value.missing = 1;
  std::vector<double> expected(2), actual(2);
  tree_class_distribution(*tree.root, example, tree.attributes, expected);
  tree_class_distribution(*saved.root, example, saved.attributes, actual);
  // Exact equality of doubles holds only if the fractions and class weights came back unchanged,
  // since the result is computed from them.
  EXPECT_EQ(actual, expected);
}

TEST(TreeFileTest, BadFilesAreRefusedWithWhatIsWrong) {
  testing::MixedTree tree = make_mixed_tree();
  const std::string good = tree_to_json(*tree.root, tree.attributes);
  // Returns a copy of the good text with the first occurrence of `from` replaced, so each case
  // carries a single fault. The first occurrence decides which node is hit: the first
  // majority_class is the root's. If `from` is absent, the check reports it and replace then
  // throws std::out_of_range.
  auto edited = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Split indices count from 0 while attribute numbers in messages count from 1, so index 1 and
  // "attribute 2" are both size. Index 4 is the class, which no split may test, hence the range 0
  // to 3. The fractions 0.4 and 0.6 add up to 1 but are refused for their number, as the root has
  // three branches. An m of 4 exceeds the three conditions of its test.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "t.json: not a tree file: unexpected end of the document on line 1"},
      {"{\"format\": \"other\"}", "t.json: not a tree file: \"format\" is not \"silvix tree\""},
      {good.substr(0, good.size() / 2), "t.json: not a tree file: unterminated string on line 17"},
      {edited("\"version\": 1", "\"version\": 2"), "t.json: unknown version of the tree format (this program reads version 1)"},
      {edited("\"type\": \"real\"", "\"type\": \"complex\""), "t.json: attribute 2 has the unknown type \"complex\""},
      {edited("{\"kind\": \"nominal\", \"attribute\": 0}", "{\"kind\": \"nominal\", \"attribute\": 1}"),
       "t.json: the split of the root tests size, which is real"},
      {edited("{\"kind\": \"nominal\", \"attribute\": 0}", "{\"kind\": \"nominal\", \"attribute\": 4}"),
       "t.json: \"attribute\" of the split of the root must be a whole number from 0 to 3"},
      {edited("\"branch_fraction\": [0.4, 0.4, 0.2]", "\"branch_fraction\": [0.4, 0.6]"),
       "t.json: \"branch_fraction\" of the root must hold 3 numbers"},
      {edited("{\"majority_class\": 0", "{\"majority_class\": 2"),
       "t.json: \"majority_class\" of the root must be a whole number from 0 to 1"},
      {edited("\"m\": 2", "\"m\": 4"),
       "t.json: \"m\" of the split of child 1 of child 1 of child 1 of the root must be a whole number from 1 to 3"},
      {edited("\"threshold\": 2.5", "\"threshold\": \"2.5\""),
       "t.json: \"threshold\" of the split of child 1 of the root has the wrong type"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message);
}

TEST(TreeFileTest, AttributeMismatchNamesTheAttribute) {
  const AttributeSet a = testing::mixed_attributes();
  AttributeSet b = testing::mixed_attributes();
  EXPECT_EQ(attribute_mismatch(a, b), "");
  b.attributes[1].name = "length";
  EXPECT_EQ(attribute_mismatch(a, b), "attribute 2 is size in the tree, length here");
  b = testing::mixed_attributes();
  // The same names in another order count as a mismatch, because examples refer to values by
  // index.
  b.attributes[3].value_names = {"square", "round"};
  EXPECT_EQ(attribute_mismatch(a, b), "attribute 4 (shape) has other values in the tree than here");
  b = testing::mixed_attributes();
  b.attributes[2].type = ATTR_REAL;
  EXPECT_EQ(attribute_mismatch(a, b), "attribute 3 (wet) is boolean in the tree, real here");
  // The list and its count are separate fields and must be shortened together. The type of wet
  // still differs here, so the expected message also shows that the counts are compared before the
  // single attributes.
  b.attributes.pop_back();
  b.count = 4;
  EXPECT_EQ(attribute_mismatch(a, b), "the tree has 5 attributes, the loaded attributes 4");
}

TEST(TreeFileTest, RulesMergeTheTestsOnEachPath) {
  testing::MixedTree tree = make_mixed_tree();
  // Each leaf gives one rule, in pre-order. The brackets hold the majority class's share of the
  // weight and then of the samples. In rules 4 and 5 the size <= 4 inside the braces is not merged
  // with size > 2.5, since the count alone does not tell which of the conditions held.
  EXPECT_EQ(tree_rules(*tree.root, tree.attributes),
            "Rule 1: if colour = red then yes  [3/4 cases, 2/2 samples]\n"
            "Rule 2: if colour = green and size <= 2.5 then no  [4/4.5 cases, 12/12 samples]\n"
            "Rule 3: if colour = green and size > 2.5 and wet = true then yes  [2/2 cases, 0/0 samples]\n"
            "Rule 4: if colour = green and size > 2.5 and wet = false and at least 2 of {shape = square, "
            "wet = true, size <= 4} then no  [1/1 cases, 5/8 samples]\n"
            "Rule 5: if colour = green and size > 2.5 and wet = false and fewer than 2 of {shape = square, "
            "wet = true, size <= 4} then yes  [1/1 cases, 0/0 samples]\n"
            "Rule 6: if colour = blue and shape = round then yes  [1.25/1.25 cases, 0/0 samples]\n"
            "Rule 7: if colour = blue and shape != round then no  [1/1 cases, 0/0 samples]\n");
  // Bounds on one attribute merge into one range; excluded values into a list.
  AttributeSet attributes = testing::mixed_attributes();
  // A third value is needed so that excluding round and square still leaves something, namely
  // oval. The value count has to follow the list of names.
  attributes.attributes[3].value_names = {"round", "square", "oval"};
  attributes.attributes[3].value_count = 3;
  // Fills in both the threshold and the value whatever the kind; callers pass 0 for the one their
  // kind of split does not use.
  auto split = [&](SplitKind kind, int32_t attribute, float threshold, int32_t value) {
    auto s = testing::attribute_split(attributes, kind, attribute, 2);
    s->threshold = threshold;
    s->value = value;
    return s;
  };
  auto root = testing::make_leaf(0, {1, 1}, {0, 0});
  auto a = testing::make_leaf(0, {1, 1}, {0, 0});
  auto b = testing::make_leaf(0, {1, 1}, {0, 0});
  auto c = testing::make_leaf(1, {0, 1}, {0, 0});
  // The tree is built from the bottom up: each node gets its children before it is moved into its
  // parent, because the local pointer is null after the move. The parent links stay valid, as
  // moving a unique_ptr does not move the node it owns.
  testing::make_internal(*c, split(SPLIT_VALUE, 3, 0, 1),
                         testing::nodes(testing::make_leaf(0, {1, 0}, {0, 0}), testing::make_leaf(1, {0, 1}, {0, 0})),
                         {0.5f, 0.5f});
  testing::make_internal(*b, split(SPLIT_REAL, 1, 4.0f, 0),
                         testing::nodes(std::move(c), testing::make_leaf(1, {0, 1}, {0, 0})), {0.5f, 0.5f});
  testing::make_internal(*a, split(SPLIT_VALUE, 3, 0, 0),
                         testing::nodes(testing::make_leaf(0, {1, 0}, {0, 0}), std::move(b)), {0.5f, 0.5f});
  testing::make_internal(*root, split(SPLIT_REAL, 1, 1.5f, 0),
                         testing::nodes(testing::make_leaf(0, {1, 0}, {0, 0}), std::move(a)), {0.5f, 0.5f});
  const std::string rules = tree_rules(*root, attributes);
  // The path is size > 1.5, shape != round, size <= 4, shape = square. The two bounds become one
  // range although another test lies between them, and shape = square makes the exclusion of round
  // redundant.
  EXPECT_NE(rules.find("Rule 3: if 1.5 < size <= 4 and shape = square then yes"), std::string::npos) << rules;
  // On the other branch of the last test both round and square are excluded, which gives the list.
  EXPECT_NE(rules.find("Rule 4: if 1.5 < size <= 4 and shape not in {round, square} then no"), std::string::npos)
      << rules;
}

TEST(TreeFileTest, AOneOfOneTestMergesAsItsCondition) {
  const AttributeSet attributes = testing::mixed_attributes();
  auto size = testing::attribute_split(attributes, SPLIT_REAL, 1, 2);
  size->threshold = 1.5f;
  // The only condition is size > 3, so the first branch means size > 3 and the second size <= 3.
  // Below size > 1.5 the first replaces the weaker bound, and the second closes the range to 1.5 <
  // size <= 3.
  SplitPtr one = testing::mofn_split(attributes, 1, {testing::real_condition(1, 3.0f, true)});
  auto inner = testing::make_leaf(0, {1, 1}, {0, 0});
  testing::make_internal(*inner, one,
                         testing::nodes(testing::make_leaf(0, {1, 0}, {0, 0}), testing::make_leaf(1, {0, 1}, {0, 0})),
                         {0.5f, 0.5f});
  auto root = testing::make_leaf(0, {2, 1}, {0, 0});
  testing::make_internal(*root, size, testing::nodes(testing::make_leaf(0, {1, 0}, {0, 0}), std::move(inner)),
                         {0.5f, 0.5f});
  EXPECT_EQ(tree_rules(*root, attributes),
            "Rule 1: if size <= 1.5 then yes  [1/1 cases, 0/0 samples]\n"
            "Rule 2: if size > 3 then yes  [1/1 cases, 0/0 samples]\n"
            "Rule 3: if 1.5 < size <= 3 then no  [1/1 cases, 0/0 samples]\n");
}

TEST(TreeFileTest, AnOffsetShowsAndSavesThresholdsInTheUsersUnits) {
  testing::MixedTree tree = make_mixed_tree();
  // The tree keeps its small float thresholds, and the offset is added in double precision when
  // they are shown or saved: 2.5 becomes 1700000002.5.
  tree.attributes.attributes[1].real_offset = 1700000000.0;
  const std::string text = tree_to_json(*tree.root, tree.attributes);
  EXPECT_NE(text.find("\"threshold\": 1700000002.5}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"threshold\": 1700000004, \"greater\": false"), std::string::npos) << text;
  const std::string shown = listing(*tree.root, tree.attributes);
  EXPECT_NE(shown.find("size <= 1700000002.500000"), std::string::npos) << shown;
  // Without the offset the bounds in the rules would begin with 2.5 or 4, so a match on the
  // leading 1 shows that it was added.
  EXPECT_NE(tree_rules(*tree.root, tree.attributes).find("size <= 1"), std::string::npos);
  // Read with the offsets, the thresholds are the floats they were.
  const SavedTree saved = tree_from_json(text, "t.json", {0.0, 1700000000.0, 0.0, 0.0, 0.0});
  // Subtracting the offset before narrowing to float keeps the threshold exact. Floats near 1.7e9
  // are 128 apart, so 1700000002.5 narrowed first would become 1700000000 and the 2.5 would be
  // lost.
  EXPECT_EQ(saved.root->children[1]->split->threshold, 2.5f);
  EXPECT_EQ(saved.attributes.attributes[1].real_offset, 1700000000.0);
  EXPECT_EQ(tree_to_json(*saved.root, saved.attributes), text);
  // Read without, they are the user's numbers in single precision.
  EXPECT_EQ(tree_from_json(text, "t.json").root->children[1]->split->threshold, 1700000002.5f);
  // An offset of every attribute but the class, for a nominal one, is refused.
  EXPECT_THROW(tree_from_json(text, "t.json", {5.0, 0.0, 0.0, 0.0, 0.0}), FatalError);
}

TEST(TreeFileTest, ASingleLeafIsOneRule) {
  const AttributeSet attributes = testing::mixed_attributes(true);
  auto leaf = testing::make_leaf(1, {2, 3}, {0, 10});
  // The first "true" stands for a path without tests, the second is the name of class 1 of a
  // boolean class. The weights 2 and 3 give 3/5.
  EXPECT_EQ(tree_rules(*leaf, attributes), "Rule 1: if true then true  [3/5 cases, 10/10 samples]\n");
}

// A chain of m-of-n tests `levels` levels deep, each with a leaf beside it.
std::unique_ptr<TreeNode> chain(const AttributeSet& attributes, int32_t levels) {
  // The starting leaf is level 1 and each pass puts one parent on top, so `levels` counts the
  // nodes on the longest path: 3 gives two tests above a leaf.
  std::unique_ptr<TreeNode> node = testing::make_leaf(0, {1, 0}, {0, 0});
  for (int32_t level = 1; level < levels; ++level) {
    SplitPtr test = testing::mofn_split(attributes, 1, {testing::real_condition(1, 3.0f, true)});
    auto parent = testing::make_leaf(0, {1, 1}, {0, 0});
    testing::make_internal(*parent, test, testing::nodes(std::move(node), testing::make_leaf(1, {0, 1}, {0, 0})),
                           {0.5f, 0.5f});
    node = std::move(parent);
  }
  return node;
}

TEST(TreeFileTest, EveryTreeTheWriterTakesReadsBackAndADeeperOneIsRefusedOnSaving) {
  const AttributeSet attributes = testing::mixed_attributes();
  // A tree of exactly the permitted number of levels must pass both the writer and the reader, so
  // that no file can be saved that cannot be loaded.
  std::unique_ptr<TreeNode> deepest = chain(attributes, kTreeFileLevels);
  const SavedTree saved = tree_from_json(tree_to_json(*deepest, attributes), "t.json");
  EXPECT_EQ(listing(*saved.root, saved.attributes), listing(*deepest, attributes));

  std::unique_ptr<TreeNode> deeper = chain(attributes, kTreeFileLevels + 1);
  try {
    tree_to_json(*deeper, attributes);
    // Without this line a writer that accepted the tree would let the test pass, since the only
    // comparison is in the handler.
    ADD_FAILURE() << "a tree too deep for the file was written";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message, "the tree has 1000 levels of nodes; a tree file holds at most 999");
  }
}

TEST(TreeFileTest, AttributesAreCountedFromOneAndTheirIndicesRangeOverTheTestedOnes) {
  testing::MixedTree tree = make_mixed_tree();
  const std::string good = tree_to_json(*tree.root, tree.attributes);
  auto edited = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Index 5 lies past the class and gets the same range message as the class itself. The escaped
  // line feed in the type is decoded by the reader and shown as \x0A, which keeps the message on
  // one line. For characters outside ASCII the message names only the first byte, such as 0xE2 for
  // a three-byte quotation mark.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {edited("{\"name\": \"colour\"", "{\"name\": \"\""), "t.json: attribute 1 has an empty name"},
      {edited("{\"name\": \"colour\", \"type\": \"nominal\"", "{\"name\": \"colour\", \"type\": \"real\\u000a\""),
       "t.json: attribute 1 has the unknown type \"real\\x0A\""},
      {edited("{\"kind\": \"nominal\", \"attribute\": 0}", "{\"kind\": \"nominal\", \"attribute\": 5}"),
       "t.json: \"attribute\" of the split of the root must be a whole number from 0 to 3"},
      {edited("{\"kind\": \"nominal\", \"attribute\": 0}", "{\"kind\": \"nominal\", \"attribute\": 2}"),
       "t.json: the split of the root tests wet, which is not nominal"},
      {"\xEF\xBB\xBF" + good, "t.json: not a tree file: unexpected UTF-8 byte-order mark (save the file without one) on line 1"},
      {edited(",\n \"tree\"", ", \xC3\xA9\n \"tree\""), "t.json: not a tree file: expected a member name, found byte 0xC3 (not ASCII) on line 7"},
      {edited("\"tree\": ", "\"tree\": \xE2\x80\x9C"), "t.json: not a tree file: unexpected byte 0xE2 (not ASCII) on line 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message);
}

}  // namespace
}  // namespace silvix
