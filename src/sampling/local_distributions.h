// Local distributions of a tree node and the test that decides whether a node
// keeps them.
//
// A node's table is estimated from the training examples that reach it (its
// weight vector) and kept only when some attribute untested on the path
// differs significantly from the table in force above it. The result is owned
// by the caller (normally stored in TreeNode::local_distributions).
#pragma once

#include <memory>
#include <cstdint>
#include <span>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "data/distribution_types.h"
#include "sampling/distributions.h"
#include "tree/model.h"

namespace silvix {

// Estimates every attribute at the node; returns the table when the node keeps
// it (always with no ancestor table), otherwise none. `reached`, when given,
// lists in rising order every example of nonzero weight, and `sorted`, when
// given with it, holds per attribute the numbers of the real ones in order
// (an attribute without values there is sorted here).
std::unique_ptr<DistributionTable> determine_local_distributions(
    const AttributeSet& attributes, const ExampleSet& examples, std::span<const float> weights,
    const ConstraintTable& constraints, const DistributionTable* ancestor, float distribution_alpha,
    const std::vector<int32_t>* reached = nullptr, const std::vector<SortedReals>* sorted = nullptr);

// Whether the node keeps the new table: true with no ancestor; false when some
// non-class attribute has no weight at the node; otherwise true when an
// unconstrained attribute's test is significant at alpha / (number of tests).
bool local_distributions_differ(const AttributeSet& attributes, const DistributionTable& new_table,
                                const DistributionTable* ancestor, const ConstraintTable& constraints,
                                float alpha);

}  // namespace silvix
