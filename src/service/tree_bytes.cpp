/*
 * Converts a tree to a byte string and back. Writer and Reader mirror each other field by field,
 * so a change to the order or width of anything in one needs the same change in the other.
 * Everything is built from 32-bit words: flags and enumerations take a full word, lists start with
 * their length, and optional parts follow a presence flag. Nodes are stored parent first, each
 * child's subtree following its flag.
 */
#include "service/tree_bytes.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"

namespace silvix {
namespace {

// Marks the bytes as a tree's, and their layout's version.
constexpr uint32_t kTreeBytesMark = 0x73747231u;

class Writer {
 public:
  void word(uint32_t value) {
    // The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>((value >> shift) & 0xffu));
  }
  void integer(int32_t value) { word(static_cast<uint32_t>(value)); }
  // Copies the bit pattern instead of converting the number, so a value comes back exactly,
  // including infinities and negative zero.
  void real(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    word(bits);
  }
  void reals(const std::vector<float>& values) {
    integer(static_cast<int32_t>(values.size()));
    for (float value : values) real(value);
  }
  void split(const Split& split) {
    integer(split.kind);
    integer(split.branch_count);
    integer(split.attribute);
    integer(split.m);
    real(split.threshold);
    integer(split.value);
    integer(split.is_boolean ? 1 : 0);
    integer(static_cast<int32_t>(split.conditions.size()));
    for (const MofNCondition& condition : split.conditions) {
      integer(condition.attribute);
      integer(condition.value);
      real(condition.threshold);
      integer(condition.kind);
      integer(condition.greater ? 1 : 0);
    }
  }
  void node(const TreeNode& node) {
    integer(node.is_leaf ? 1 : 0);
    integer(node.expansion_order);
    integer(node.branch);
    integer(node.majority_class);
    reals(node.sample_class_count);
    real(node.sample_count);
    reals(node.class_weight);
    real(node.total_weight);
    reals(node.branch_fraction);
    integer(node.split ? 1 : 0);
    if (node.split) split(*node.split);
    integer(static_cast<int32_t>(node.children.size()));
    for (const auto& child : node.children) {
      // An empty child slot is written as a lone 0, which keeps the later children at their branch
      // positions.
      integer(child ? 1 : 0);
      if (child) this->node(*child);
    }
  }
  // Moves the buffer out, so it is called once, after the last write.
  std::string bytes() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class Reader {
 public:
  Reader(const std::string& bytes, const std::string& source) : bytes_(bytes), source_(source) {}

  uint32_t word() {
    // next_ never passes the end, because it advances only after this check, so the subtraction
    // cannot wrap around.
    if (bytes_.size() - next_ < 4) refuse();
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[next_++])) << (8 * k);
    return value;
  }
  int32_t integer() { return static_cast<int32_t>(word()); }
  bool flag() {
    const int32_t value = integer();
    if (value != 0 && value != 1) refuse();
    return value == 1;
  }
  // A count of items of at least `item_bytes` bytes each that the rest can hold.
  size_t count(size_t item_bytes) {
    const int32_t value = integer();
    // Dividing the bytes left avoids an overflowing product. With 10 bytes left and 4-byte items,
    // a count of 2 passes and 3 is refused, so a corrupt count cannot cause a huge allocation.
    if (value < 0 || static_cast<size_t>(value) > (bytes_.size() - next_) / item_bytes) refuse();
    return static_cast<size_t>(value);
  }
  float real() {
    const uint32_t bits = word();
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::vector<float> reals() {
    std::vector<float> values(count(4));
    for (float& value : values) value = real();
    return values;
  }
  SplitPtr split() {
    auto split = std::make_shared<Split>();
    const int32_t kind = integer();
    if (kind < SPLIT_NOMINAL || kind > SPLIT_VALUE) refuse();
    split->kind = static_cast<SplitKind>(kind);
    split->branch_count = integer();
    split->attribute = integer();
    split->m = integer();
    split->threshold = real();
    split->value = integer();
    split->is_boolean = flag();
    // A condition takes five words, 20 bytes; a field added to it changes this number too.
    split->conditions.resize(count(20));
    for (MofNCondition& condition : split->conditions) {
      condition.attribute = integer();
      condition.value = integer();
      condition.threshold = real();
      const int32_t type = integer();
      if (type < ATTR_NOMINAL || type > ATTR_VECTOR) refuse();
      condition.kind = static_cast<AttributeType>(type);
      condition.greater = flag();
    }
    return split;
  }
  // Nodes are read without recursion, so that no chain of nodes in the bytes
  // can exhaust the stack.
  std::unique_ptr<TreeNode> tree() {
    if (word() != kTreeBytesMark) refuse();
    auto root = std::make_unique<TreeNode>();
    struct Open {
      TreeNode* node;
      size_t children;
    };
    // The stack holds the path from the root to the node being filled, each entry with the number
    // of children it expects. A node is popped once it has that many slots, so children are read
    // depth first, in the order Writer wrote them.
    std::vector<Open> open{{root.get(), fill(*root)}};
    while (!open.empty()) {
      Open& top = open.back();
      if (top.node->children.size() == top.children) {
        open.pop_back();
        continue;
      }
      TreeNode* parent = top.node;
      parent->children.emplace_back();
      // The slot was added before the flag is read, so an absent child stays as a null entry and
      // still counts towards the parent's total.
      if (!flag()) continue;
      auto child = std::make_unique<TreeNode>();
      child->parent = parent;
      TreeNode* node = child.get();
      parent->children.back() = std::move(child);
      // The push may move the stack's storage and leave `top` dangling, so `top` is not used after
      // it. The node pointers stay good because the nodes live on the heap.
      open.push_back({node, fill(*node)});
    }
    // Bytes left over after the root's subtree are refused as well.
    if (next_ != bytes_.size()) refuse();
    return root;
  }

 private:
  // Reads a node's own fields; returns how many children follow.
  size_t fill(TreeNode& node) {
    node.is_leaf = flag();
    node.expansion_order = integer();
    node.branch = integer();
    node.majority_class = integer();
    node.sample_class_count = reals();
    node.sample_count = real();
    node.class_weight = reals();
    node.total_weight = real();
    node.branch_fraction = reals();
    if (flag()) node.split = split();
    // Every child takes at least its 4-byte presence flag, which bounds the count before the
    // reserve.
    const size_t children = count(4);
    node.children.reserve(children);
    return children;
  }
  [[noreturn]] void refuse() const { fatal_error(source_ + ": not a tree's bytes"); }

  // Both strings are borrowed, so they must outlive the reader.
  const std::string& bytes_;
  const std::string& source_;
  size_t next_ = 0;
};

}  // namespace

std::string tree_bytes(const TreeNode& root) {
  Writer writer;
  writer.word(kTreeBytesMark);
  writer.node(root);
  return writer.bytes();
}

std::unique_ptr<TreeNode> tree_from_bytes(const std::string& bytes, const std::string& source) {
  return Reader(bytes, source).tree();
}

}  // namespace silvix
