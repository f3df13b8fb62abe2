/*
 * Writes a tree as DOT text by recursion, with one shared counter naming the nodes. The file entry
 * hands its stream to the graph writer and commits once the closing brace is written; the graph
 * writer starts the counter at 0 and the node writer advances it.
 */
#include "tree/drawing.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "tree/printing.h"

namespace silvix {

namespace {

// Red and green tell class 0 from the other class only when there are two; otherwise the label's
// text alone does.
const char* leaf_colour(const AttributeSet& attributes, int32_t klass) {
  if (attributes.class_count != 2) return "black";
  return klass != 0 ? "green" : "red";
}

}  // namespace

std::string escape_label(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void write_graph_node(std::FILE* file, const TreeNode& node, const AttributeSet& attributes,
                      int32_t& next_number, const TreeText& text) {
  const int32_t number = next_number++;
  if (node.is_leaf) {
    std::fprintf(file, "\tn%d [color=blue,fontcolor=%s,label=\"%s\"];\n", number,
                 leaf_colour(attributes, node.majority_class),
                 escape_label(class_label(attributes, node.majority_class)).c_str());
    return;
  }
  // An internal node without a split becomes a box with an empty label.
  const std::string test =
      node.split != nullptr ? format_split(*node.split, attributes, 0, text) : std::string();
  std::fprintf(file, "\tn%d [color=blue,label=\"", number);
  std::fputs(escape_label(test).c_str(), file);
  std::fputs("\",shape=box];\n", file);
  for (const auto& child : node.children) {
    if (child == nullptr) continue;
    // The edge names the child by the counter's present value, which the call below takes first. A
    // root with two leaves gives n0, n0 -> n1, n1, n0 -> n2, n2; a null child uses up no number.
    std::fprintf(file, "\tn%d -> n%d;\n", number, next_number);
    write_graph_node(file, *child, attributes, next_number, text);
  }
}

void write_graph(std::FILE* file, const TreeNode& root, const AttributeSet& attributes, const TreeText& text) {
  std::fputs("digraph tree\n{\n", file);
  int32_t next_number = 0;
  write_graph_node(file, root, attributes, next_number, text);
  std::fputs("}\n", file);
}

void write_tree_graph(const TreeNode& root, const AttributeSet& attributes,
                      const std::string& path, const TreeText& text) {
  // A failed drawing leaves the file that was there.
  ReplacingFile file(path);
  write_graph(file.file(), root, attributes, text);
  file.commit();
}

}  // namespace silvix
