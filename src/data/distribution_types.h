// Records of estimated attribute distributions.
//
// An AttributeDistribution is read according to the type of the attribute it
// belongs to: for a real attribute `entries` holds the observed values in
// ascending order (the kernel centres); for a nominal or boolean attribute it
// holds one probability per value index. A DistributionTable holds one record
// per attribute, in attribute order, the class attribute included.
#pragma once

#include <cstdint>
#include <vector>

namespace silvix {

struct AttributeDistribution {
  // Real: number of stored values. Discrete: the attribute's value count.
  int32_t entry_count = 0;
  // Sum of the weights of the contributing examples.
  float weight_sum = 0.0f;
  // Real: observed values, ascending, duplicates kept. Discrete: probabilities.
  std::vector<float> entries;
};

using DistributionTable = std::vector<AttributeDistribution>;

}  // namespace silvix
