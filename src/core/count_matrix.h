// Count matrices: how the examples of each reference class were classified.
//
// Entry [r][c] counts the examples that the classifier under test put in class
// r while the reference says class c: rows belong to the classifier, columns to
// the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace silvix {

struct CountMatrix {
  int32_t size = 0;
  // Row-major, size * size entries.
  std::vector<int32_t> counts;

  int32_t& at(int32_t row, int32_t column) {
    return counts[static_cast<size_t>(row) * size + column];
  }
  int32_t at(int32_t row, int32_t column) const {
    return counts[static_cast<size_t>(row) * size + column];
  }
};

CountMatrix new_count_matrix(int32_t size);
void clear_count_matrix(CountMatrix& matrix);

// Sum of the diagonal and sum of all entries.
int32_t matrix_correct(const CountMatrix& matrix);
int32_t matrix_total(const CountMatrix& matrix);

}  // namespace silvix
