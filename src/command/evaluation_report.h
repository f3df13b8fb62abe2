// The evaluation reports: the two printed from a count matrix (the confusion
// matrix with its totals and the one-line share of agreement) and the count of
// an extraction's forward passes.
#pragma once

#include <cstdio>

#include "core/count_matrix.h"
#include "core/oracle.h"

namespace silvix {

// The confusion matrix with row and column totals.
void print_confusion_matrix(std::FILE* out, const CountMatrix& matrix, const char* column_heading,
                            const char* row_heading);

// "%s Set %s: %d/%d = %.3f\n" with the set name, measure name and diagonal share.
void print_accuracy(std::FILE* out, const CountMatrix& matrix, const char* set_name,
                    const char* measure_name);

// "forward passes: training N, samples N, validation/test N, purity test N".
void print_pass_counts(std::FILE* out, const PassCounts& counts);

}  // namespace silvix
