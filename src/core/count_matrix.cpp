/*
 * Creates, resets and sums square count matrices, whose correct count is the diagonal.
 */
#include "core/count_matrix.h"

#include <algorithm>

namespace silvix {

CountMatrix new_count_matrix(int32_t size) {
  CountMatrix matrix;
  matrix.size = size;
  // The cast widens the product to size_t before multiplying; size 3 gives nine zeroed entries.
  matrix.counts.assign(static_cast<size_t>(size) * size, 0);
  return matrix;
}

void clear_count_matrix(CountMatrix& matrix) {
  // The dimensions stay, so the matrix can be refilled at once.
  std::fill(matrix.counts.begin(), matrix.counts.end(), 0);
}

int32_t matrix_correct(const CountMatrix& matrix) {
  int32_t correct = 0;
  for (int32_t i = 0; i < matrix.size; ++i) correct += matrix.at(i, i);
  return correct;
}

int32_t matrix_total(const CountMatrix& matrix) {
  int32_t total = 0;
  for (int32_t count : matrix.counts) total += count;
  return total;
}

}  // namespace silvix
