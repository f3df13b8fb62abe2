// How the texts of a tree write their numbers and their m-of-n tests.
//
// The classic texts are the console's own formats: thresholds with six
// decimals, class weights with one, "2 of {...}". The legible texts write a
// threshold as the shortest decimal that reads back as the same 32-bit value
// (73.9, not 73.900002), a count as a whole number where it is one, and an
// m-of-n test as "at least 2 of {...}" or "fewer than 2 of {...}". Either
// may round thresholds further to a number of decimals.
//
// A threshold is given twice: as the value in the user's units (a double)
// and as the 32-bit value the tree tests (`stored`). The two are the same
// number unless the attribute's values are shifted before they are stored;
// the shortest text is the one that reads back, in the user's units, as the
// stored value.
#pragma once

#include <cstdint>
#include <string>

#include "core/options.h"

namespace silvix {

struct TreeText {
  TreeTextStyle style = TREE_TEXT_CLASSIC;
  // At most this many decimals in a threshold (trailing zeros dropped);
  // -1: as many as the style writes.
  int32_t decimals = -1;

  bool legible() const { return style == TREE_TEXT_LEGIBLE; }
};

// The texts the user's settings ask for.
TreeText tree_text_of(TreeTextStyle style);

// The threshold as the style writes it; `classic_format` is the printf
// format of the classic text ("%f", "%g"), applied to `value`.
std::string threshold_text(double value, float stored, const TreeText& text, const char* classic_format);

// A count of cases or samples as the legible texts write it: a whole count as
// an integer, any other with one decimal (two significant digits below 0.1).
std::string count_text(double count);

}  // namespace silvix
