// The reader of the attribute file, which declares the problem.
//
// One attribute per line: a name, a one-letter type (N nominal, R real,
// B boolean, V vector) and, for nominal and vector attributes, 2 to 256 value
// names up to the line end. The last line declares the class attribute, which
// must be boolean, nominal or vector; only the class may be a vector. A real or
// boolean attribute's line ends after its letter. Lines may have any length.
//
// load_attributes builds the whole set before handing it over, so the target
// is only changed by a successful load; every fault ends the run through
// fatal_error with a message naming it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/model.h"

namespace silvix {

// Reads the attribute file at `path` into `attributes`, replacing what it held.
void load_attributes(const std::string& path, AttributeSet& attributes);

// The type of a type letter (either case), or -1 for any other character.
int32_t attribute_type_from_letter(char letter);

// Index of the first of the first `n` attributes whose name equals `name`
// without regard to case, or -1.
int32_t find_attribute(std::string_view name, const AttributeSet& attributes, int32_t n);

}  // namespace silvix
