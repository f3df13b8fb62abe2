// The user's units of a real attribute's numbers.
//
// A real value is held as a 32-bit float relative to its attribute's
// real_offset (0 unless the front end shifted a column so that single
// precision tells its values apart). Everything that shows or saves a
// threshold goes through user_threshold, so the user reads the number in the
// units of the data, in double precision.
#pragma once

#include "data/model.h"

namespace silvix {

// The threshold as a number in the user's units.
inline double user_threshold(const Attribute& attribute, float threshold) {
  return attribute.real_offset + static_cast<double>(threshold);
}

}  // namespace silvix
