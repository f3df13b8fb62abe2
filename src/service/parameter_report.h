// The parameter settings report printed before each extraction: one line per
// row of the settings table that has a report label and whose condition holds
// (in table order), then the purity test's cap when it bites.
#pragma once

#include <cstdio>

#include "core/options.h"

namespace silvix {

// Prints the report with the given title ("\nParameter settings for SILVIX").
void print_parameters(std::FILE* out, const char* title, const InductionOptions& options);

}  // namespace silvix
