/*
 * Checks the Graphviz text of a tree, through a real file for write_tree_graph and through a
 * captured stream for write_graph. The output is compared whole, so node numbers, the place of
 * each edge and the colours are all pinned. A last test hands a drawing to dot itself, when it is
 * installed, to show that the escaped labels parse.
 */
#include "tree/drawing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "mixed_tree.h"
#include "support/captured_output.h"
#include "support/fatal.h"
#include "support/scratch_directory.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// The process id keeps test processes that run at the same time from overwriting each other's
// files. Within one process the names must differ, and the caller removes the file.
std::filesystem::path scratch_path(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string("silvix_tree_") + std::to_string(::getpid()) + "_" + name);
}

TEST(WriteTreeGraph, DrawsAMixedTreeInPreOrder) {
  const MixedTree tree = make_mixed_tree();
  const auto path = scratch_path("mixed.dot");
  write_tree_graph(*tree.root, tree.attributes, path.string());
  EXPECT_EQ(file_contents(path), kMixedGraph);
  std::filesystem::remove(path);
}

TEST(WriteTreeGraph, LeafColoursFollowTheClassCount) {
  // Passing true names the classes false and true instead of yes and no. With two classes the font
  // colour tells them apart: class 1 is green here, and class 0 is red in the escaping test below.
  AttributeSet boolean = mixed_attributes(true);
  const auto yes = make_leaf(1, {0, 1}, {0, 0});
  EXPECT_EQ(capture([&](std::FILE* out) { write_graph(out, *yes, boolean); }),
            "digraph tree\n{\n\tn0 [color=blue,fontcolor=green,label=\"true\"];\n}\n");

  AttributeSet three = mixed_attributes();
  // A third class has to be entered as a value name, in the attribute's value count and in
  // class_count, or the set contradicts itself. Both leaves then turn black, whether of class 0 or
  // class 2.
  three.attributes.back().value_names.push_back("maybe");
  three.attributes.back().value_count = 3;
  three.class_count = 3;
  const auto maybe = make_leaf(2, {0, 0, 1}, {0, 0, 0});
  const auto first = make_leaf(0, {1, 0, 0}, {0, 0, 0});
  EXPECT_EQ(capture([&](std::FILE* out) { write_graph(out, *maybe, three); }),
            "digraph tree\n{\n\tn0 [color=blue,fontcolor=black,label=\"maybe\"];\n}\n");
  EXPECT_EQ(capture([&](std::FILE* out) { write_graph(out, *first, three); }),
            "digraph tree\n{\n\tn0 [color=blue,fontcolor=black,label=\"yes\"];\n}\n");
}

TEST(WriteTreeGraph, EscapesQuotesAndBackslashesInLabels) {
  AttributeSet attributes = mixed_attributes();
  // Attribute, value and class names each carry a character that needs escaping, so every part of
  // a label is covered. The value a\b must reach the file with its backslash doubled.
  attributes.attributes[3].name = "say \"hi\"";
  attributes.attributes[3].value_names = {"a\\b", "c"};
  attributes.attributes.back().value_names = {"ye\"s", "no"};
  auto split = attribute_split(attributes, SPLIT_VALUE, 3, 2);
  auto root = make_leaf(0, {1, 1}, {0, 0});
  make_internal(*root, split, nodes(make_leaf(0, {1, 0}, {0, 0}), make_leaf(1, {0, 1}, {0, 0})),
                {0.5f, 0.5f});
  EXPECT_EQ(capture([&](std::FILE* out) { write_graph(out, *root, attributes); }),
            "digraph tree\n{\n"
            "\tn0 [color=blue,label=\"say \\\"hi\\\" = a\\\\b\",shape=box];\n"
            "\tn0 -> n1;\n"
            "\tn1 [color=blue,fontcolor=red,label=\"ye\\\"s\"];\n"
            "\tn0 -> n2;\n"
            "\tn2 [color=blue,fontcolor=green,label=\"no\"];\n"
            "}\n");
}

TEST(WriteTreeGraph, UnwritablePathEndsTheRun) {
  const auto leaf = make_leaf(0, {1, 0}, {0, 0});
  const AttributeSet attributes = mixed_attributes();
  // The parent directory is missing, so the open fails even for a user whom file permissions would
  // not stop.
  EXPECT_EQ(fatal_message([&] { write_tree_graph(*leaf, attributes, "/nonexistent-dir/x.dot"); }),
            "unable to open file /nonexistent-dir/x.dot");
}

TEST(WriteTreeGraph, GraphvizReadsTheDrawing) {
  if (std::system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "dot not installed";
  MixedTree tree = make_mixed_tree();
  // The name holds a quote and ends in a backslash. Left unescaped, that backslash would swallow a
  // closing quote placed right after it, and dot would reject the file.
  tree.attributes.attributes[0].name = "odd \"name\\";
  const auto path = scratch_path("render.dot");
  write_tree_graph(*tree.root, tree.attributes, path.string());
  // Single quotes let the temporary directory's path contain spaces. The drawing itself is thrown
  // away, since only dot's exit status matters.
  const std::string command = "dot -Tplain '" + path.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace silvix
