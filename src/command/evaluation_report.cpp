/*
 * Formats a count matrix as text on the caller's stream: a ruled table with row and column sums,
 * and a single line giving the diagonal count as a share of the total. Both reports only read the
 * matrix, so neither depends on the other having run.
 */
#include "command/evaluation_report.h"

#include <cstdio>

namespace silvix {

namespace {

// Six dashes per column match the width of a "%5d " cell, so the rule lines up with the rows while
// counts stay within five digits.
void print_rule(std::FILE* out, int32_t n) {
  std::fprintf(out, "\t\t|");
  for (int32_t k = 0; k < n; ++k) std::fprintf(out, "------");
  std::fprintf(out, "-|------\n");
}

}  // namespace

void print_confusion_matrix(std::FILE* out, const CountMatrix& matrix, const char* column_heading,
                            const char* row_heading) {
  const int32_t n = matrix.size;
  std::fprintf(out, "\n\t\t%s\n\t\t", column_heading);
  for (int32_t k = 0; k < n; ++k) std::fprintf(out, "%6d", k + 1);
  std::fprintf(out, "\n");
  print_rule(out, n);
  for (int32_t j = 0; j < n; ++j) {
    if (j == 0) {
      std::fprintf(out, "%-9s %2d\t|", row_heading, 1);
    } else {
      // Ten blanks stand in for the nine-character heading field and its space, keeping the row
      // numbers aligned.
      std::fprintf(out, "          %2d\t|", j + 1);
    }
    int32_t row_total = 0;
    for (int32_t k = 0; k < n; ++k) {
      std::fprintf(out, "%5d ", matrix.at(j, k));
      row_total += matrix.at(j, k);
    }
    std::fprintf(out, " | %5d\n", row_total);
  }
  print_rule(out, n);
  std::fprintf(out, "\t\t|");
  for (int32_t k = 0; k < n; ++k) {
    int32_t column_total = 0;
    for (int32_t j = 0; j < n; ++j) column_total += matrix.at(j, k);
    std::fprintf(out, "%5d ", column_total);
  }
  std::fprintf(out, " | %5d\n\n", matrix_total(matrix));
}

void print_accuracy(std::FILE* out, const CountMatrix& matrix, const char* set_name,
                    const char* measure_name) {
  const int32_t correct = matrix_correct(matrix);
  const int32_t total = matrix_total(matrix);
  // An empty matrix has no share to report; it shows as 0 rather than as "nan".
  const double share =
      total == 0 ? 0.0 : static_cast<double>(correct) / static_cast<double>(total);
  // With 45 of 50 counts on the diagonal the line ends in "45/50 = 0.900".
  std::fprintf(out, "%s Set %s: %d/%d = %.3f\n", set_name, measure_name, correct, total, share);
}

}  // namespace silvix
