// The evaluation reports printed from a count matrix: the confusion matrix
// with its totals and the one-line share of agreement.
#pragma once

#include <cstdio>

#include "core/count_matrix.h"

namespace silvix {

// The confusion matrix with row and column totals.
void print_confusion_matrix(std::FILE* out, const CountMatrix& matrix, const char* column_heading,
                            const char* row_heading);

// "%s Set %s: %d/%d = %.3f\n" with the set name, measure name and diagonal share.
void print_accuracy(std::FILE* out, const CountMatrix& matrix, const char* set_name,
                    const char* measure_name);

}  // namespace silvix
