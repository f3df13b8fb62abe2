// The decision tree model: tests (splits), tree nodes and the constraint table.
//
// A Split is the test alone (its kind, attribute, operand and conditions): an
// immutable value once made. What a search counts into a test and how it
// scores it are kept in the search's own records (SplitCounts in split.h, the
// scored candidates of search/), never in the test.
//
// Ownership:
//   - A Split is shared through SplitPtr (std::shared_ptr to const): the
//     candidate list that made it holds one reference, every internal node that
//     adopts it holds another; it is freed with its last holder.
//   - A TreeNode owns its children and its local distributions; `parent` is a
//     plain back pointer.
//   - A ConstraintTable borrows the splits it records (pointers to const); the
//     nodes on the path keep them alive while they are recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/model.h"
#include "data/distribution_types.h"

namespace silvix {

enum SplitKind : int32_t {
  SPLIT_NOMINAL = 0,
  SPLIT_M_OF_N = 1,
  SPLIT_REAL = 2,
  SPLIT_VALUE = 3,
};

// Returned by which_branch when the branch cannot be determined.
inline constexpr int32_t kUndeterminedBranch = -3;
// majority_class while no class is known.
inline constexpr int32_t kNoClass = -2;

// One condition of an m-of-n test.
struct MofNCondition {
  int32_t attribute = 0;
  // Nominal and boolean conditions: the value index tested for equality.
  int32_t value = 0;
  // Real conditions: the cut point.
  float threshold = 0.0f;
  // ATTR_NOMINAL, ATTR_REAL or ATTR_BOOLEAN.
  AttributeType kind = ATTR_NOMINAL;
  // Real conditions: 0 holds when value <= threshold, 1 when value > threshold.
  bool greater = false;
};

struct Split {
  SplitKind kind = SPLIT_NOMINAL;
  int32_t branch_count = 0;
  // The tested attribute (not used by SPLIT_M_OF_N).
  int32_t attribute = 0;
  // SPLIT_M_OF_N: how many of the conditions must hold for branch 0.
  int32_t m = 0;
  // SPLIT_M_OF_N: the conditions, in list order.
  std::vector<MofNCondition> conditions;
  // SPLIT_REAL: the cut point.
  float threshold = 0.0f;
  // SPLIT_VALUE: the value index tested for equality.
  int32_t value = 0;
  // SPLIT_VALUE: 1 when the attribute is boolean.
  bool is_boolean = false;
};

// A shared test; nobody changes a test through it.
using SplitPtr = std::shared_ptr<const Split>;

// A candidate list in list order: element 0 is the head.
using SplitList = std::vector<SplitPtr>;

struct TreeNode {
  bool is_leaf = true;
  // 0 at the root, -1 for a new child, n for the n-th expansion.
  int32_t expansion_order = -1;
  // Internal nodes only: the test, one child per branch, and the branch
  // fractions taken when the node was split.
  SplitPtr split;
  std::vector<std::unique_ptr<TreeNode>> children;
  std::vector<float> branch_fraction;
  // The node's own distributions, or none.
  std::unique_ptr<DistributionTable> local_distributions;
  TreeNode* parent = nullptr;
  // The parent's branch that leads here.
  int32_t branch = 0;
  int32_t majority_class = kNoClass;
  // Samples drawn for the node, per class.
  std::vector<float> sample_class_count;
  float sample_count = 0.0f;
  // Weight of the training examples at the node, per class, and its sum.
  std::vector<float> class_weight;
  float total_weight = 0.0f;
};

// One test on the path to the node being worked on.
struct PathConstraint {
  // The split on the path (kept alive by the node that holds it).
  const Split* split = nullptr;
  // For an m-of-n split: index into split->conditions of the condition on this
  // list's attribute; -1 for the other kinds.
  int32_t condition = -1;
  // The branch taken on the path.
  int32_t branch = 0;
};

// One stack of constraints per attribute. Each stack is stored oldest first:
// the newest record (the head of the list) is back(), so walking a list in
// list order means walking the vector from back to front.
struct ConstraintTable {
  std::vector<std::vector<PathConstraint>> lists;
};

}  // namespace silvix
