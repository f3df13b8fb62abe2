/*
 * Checks the confusion matrix and accuracy reports character by character, tabs and padding
 * included. Each test builds a matrix from a flat list of counts, prints it to a captured stream
 * and compares the whole text.
 */
#include "command/evaluation_report.h"

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/captured_output.h"

namespace silvix {
namespace {

using testing::capture;

// The assignment replaces all the counts, so the list must hold size times size of them, one row
// after another. In {50, 3, 2, 45} the 3 is printed in row 1, column 2.
CountMatrix filled(int32_t size, const std::vector<int32_t>& row_major) {
  CountMatrix matrix = new_count_matrix(size);
  matrix.counts = row_major;
  return matrix;
}

// The column totals are 50 + 2 = 52 and 3 + 45 = 48, and the diagonal gives 50 + 45 = 95 correct
// of 100.
TEST(CountMatrix, TwoClassReport) {
  const CountMatrix matrix = filled(2, {50, 3, 2, 45});
  EXPECT_EQ(capture([&](std::FILE* out) {
              print_confusion_matrix(out, matrix, "Target", "Predicted");
              print_accuracy(out, matrix, "Training", "Correctness");
            }),
            "\n\t\tTarget\n"
            "\t\t     1     2\n"
            "\t\t|-------------|------\n"
            "Predicted  1\t|   50     3  |    53\n"
            "           2\t|    2    45  |    47\n"
            "\t\t|-------------|------\n"
            "\t\t|   52    48  |   100\n"
            "\n"
            "Training Set Correctness: 95/100 = 0.950\n");
}

TEST(CountMatrix, ThreeClassReportAndWideCells) {
  // The six-digit count is wider than its cell, so it is printed whole and moves the rest of its
  // row one place right. One example lies off the diagonal, yet 123465/123466 still rounds to
  // 1.000.
  CountMatrix matrix = filled(3, {7, 0, 0, 0, 123456, 0, 1, 0, 2});
  EXPECT_EQ(capture([&](std::FILE* out) {
              print_confusion_matrix(out, matrix, "Oracle", "Tree");
              print_accuracy(out, matrix, "Test", "Fidelity");
            }),
            "\n\t\tOracle\n"
            "\t\t     1     2     3\n"
            "\t\t|-------------------|------\n"
            "Tree       1\t|    7     0     0  |     7\n"
            "           2\t|    0 123456     0  | 123456\n"
            "           3\t|    1     0     2  |     3\n"
            "\t\t|-------------------|------\n"
            "\t\t|    8 123456     2  | 123466\n"
            "\n"
            "Test Set Fidelity: 123465/123466 = 1.000\n");
  // An empty matrix must report 0.000 and not divide by zero.
  clear_count_matrix(matrix);
  EXPECT_EQ(matrix_total(matrix), 0);
  EXPECT_EQ(capture([&](std::FILE* out) { print_accuracy(out, matrix, "Validation", "Fidelity"); }),
            "Validation Set Fidelity: 0/0 = 0.000\n");
}

}  // namespace
}  // namespace silvix
