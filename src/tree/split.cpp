/*
 * Routes examples through tests and adds up their weights. which_branch turns an example into a
 * branch number, or into kUndeterminedBranch when missing values leave it open.
 * add_to_split_counts hands that branch to add_to_branch_counts, which books the weight per branch
 * and class. A SplitCounts record must first go through reset_split_counts for the split, since
 * adding relies on the sizes set there and does not grow the arrays.
 */
#include "tree/split.h"

#include "core/error.h"

namespace silvix {

// Fills in the kind and the branch count; the operands keep the defaults of Split until the caller
// sets them.
std::shared_ptr<Split> make_split(SplitKind kind, int32_t branch_count, const AttributeSet& /*attributes*/) {
  if (branch_count < 0) {
    fatal_error(kSystemErrorTitle,
                format_message("bad branch count %d in make_split", branch_count));
  }
  auto split = std::make_shared<Split>();
  split->kind = kind;
  split->branch_count = branch_count;
  return split;
}

void release_splits(SplitList& list) { list.clear(); }

void push_split(SplitList& list, SplitPtr split) { list.insert(list.begin(), std::move(split)); }

namespace {

// Tallies the conditions that hold and those that cannot be tested. With m = 2 and three
// conditions, one holding, one failing and one missing, 1 + 1 reaches 2 and the branch stays
// undetermined; with one holding and two failing, 1 + 0 < 2 gives branch 1.
int32_t mofn_branch(const Split& split, const Example& example) {
  const int32_t m = split.m;
  int32_t satisfied = 0;
  int32_t skipped = 0;
  for (const MofNCondition& condition : split.conditions) {
    const ConditionOutcome outcome = test_condition(condition, example.values[condition.attribute]);
    if (outcome.missing) {
      ++skipped;
    } else if (outcome.holds) {
      // Once m hold, the rest cannot change the branch.
      if (++satisfied >= m) return 0;
    }
  }
  return mofn_branch_from_totals(satisfied, skipped, m);
}

}  // namespace

int32_t which_branch(const Split& split, const Example& example) {
  switch (split.kind) {
    case SPLIT_NOMINAL: {
      const AttributeValue& value = example.values[split.attribute];
      if (value.missing != 0) return kUndeterminedBranch;
      // The index is the branch number and is not range-checked here; add_to_branch_counts stops
      // on one outside its counts.
      return value.index;
    }
    case SPLIT_REAL: {
      const AttributeValue& value = example.values[split.attribute];
      if (value.missing != 0) return kUndeterminedBranch;
      // A value equal to the threshold belongs to branch 0: with threshold 2.5, 2.5 gives 0 and
      // 2.6 gives 1.
      return value.real > split.threshold ? 1 : 0;
    }
    case SPLIT_VALUE: {
      const AttributeValue& value = example.values[split.attribute];
      if (value.missing != 0) return kUndeterminedBranch;
      return value.index == split.value ? 0 : 1;
    }
    case SPLIT_M_OF_N:
      return mofn_branch(split, example);
  }
  fatal_error(kSystemErrorTitle, "bad split type in which_branch");
}

int32_t count_values(const Split& split) {
  switch (split.kind) {
    case SPLIT_M_OF_N:
      return static_cast<int32_t>(split.conditions.size());
    case SPLIT_NOMINAL:
    case SPLIT_REAL:
    case SPLIT_VALUE:
      return 1;
  }
  fatal_error(kSystemErrorTitle, "bad split type in count_values");
}

void reset_split_counts(SplitCounts& counts, int32_t branch_count, int32_t class_count) {
  if (class_count < 0) {
    fatal_error(kSystemErrorTitle,
                format_message("bad class count %d in reset_split_counts", class_count));
  }
  if (branch_count < 0) {
    fatal_error(kSystemErrorTitle,
                format_message("bad branch count %d in reset_split_counts", branch_count));
  }
  counts.branch_count = branch_count;
  counts.class_count = class_count;
  counts.total_weight = 0.0f;
  counts.undetermined_weight = 0.0f;
  counts.branch_weight.assign(static_cast<size_t>(branch_count), 0.0f);
  // Both factors are widened before the multiplication, so the product is not formed in int32_t,
  // where large counts could overflow.
  const size_t cells = static_cast<size_t>(branch_count) * static_cast<size_t>(class_count);
  counts.branch_class_weight.assign(cells, 0.0f);
}

void reset_split_counts(SplitCounts& counts, const Split& split, const AttributeSet& attributes) {
  reset_split_counts(counts, split.branch_count, attributes.class_count);
}

void add_to_split_counts(SplitCounts& counts, const Split& split, const AttributeSet& attributes,
                         const Example& example, int32_t klass, double weight) {
  add_to_branch_counts(counts, example, klass, weight, which_branch(split, example),
                       attributes.attributes[attributes.class_index].type == ATTR_VECTOR);
}

void add_to_branch_counts(SplitCounts& counts, const Example& example, int32_t klass, double weight,
                          int32_t branch, bool vector_class) {
  // Added before the branch is looked at, so the total includes undetermined examples and equals
  // undetermined_weight plus the branch weights, apart from rounding.
  counts.total_weight = static_cast<float>(counts.total_weight + weight);
  if (branch == kUndeterminedBranch) {
    counts.undetermined_weight += static_cast<float>(weight);
    return;
  }
  if (branch < 0 || branch >= counts.branch_count) {
    fatal_error(kSystemErrorTitle,
                format_message("branch %d out of range in add_to_split_counts", branch));
  }
  counts.branch_weight[branch] = static_cast<float>(counts.branch_weight[branch] + weight);
  const int32_t class_count = counts.class_count;
  // Start of the branch's row in the flat table: with 3 classes, branch 2 starts at cell 6.
  float* row = counts.branch_class_weight.data() + static_cast<size_t>(branch) * class_count;
  // A class vector spreads the weight over the row: weight 2 with {0.25, 0.75} adds 0.5 and 1.5,
  // and `klass` is not looked at. A vector shorter than the class count falls through to the
  // single class.
  if (vector_class && example.class_vector.size() >= static_cast<size_t>(class_count)) {
    for (int32_t j = 0; j < class_count; ++j) {
      row[j] = static_cast<float>(row[j] + weight * example.class_vector[j]);
    }
    return;
  }
  if (klass < 0 || klass >= class_count) {
    fatal_error(kSystemErrorTitle,
                format_message("class %d out of range in add_to_split_counts", klass));
  }
  row[klass] = static_cast<float>(row[klass] + weight);
}

}  // namespace silvix
