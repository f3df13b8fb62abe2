// The parameter settings report printed before each extraction.
#pragma once

#include <cstdio>

#include "core/options.h"

namespace silvix {

// Prints the report with the given title ("\nParameter settings for SILVIX").
void print_parameters(std::FILE* out, const char* title, const InductionOptions& options);

}  // namespace silvix
