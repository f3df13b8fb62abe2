// The reader of examples files: the training, validation and test examples.
//
// One example per line: its name, then one value per attribute in attribute
// order, the class last ("?" marks a missing value; a vector class takes one
// number per class). Several files make one set, read in the order given.
// Every file is read twice: once to count its lines (one example each), once
// to parse, so the example array is allocated once at its final size.
//
// load_examples builds the set before handing it over, so the target changes
// only on success; every fault ends the run through fatal_error.
// Preconditions: `attributes` is a loaded set (count >= 2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/model.h"

namespace silvix {

// Reads `paths` (at least one) into `examples`, replacing what it held.
void load_examples(const std::vector<std::string>& paths, const AttributeSet& attributes,
                   ExampleSet& examples);

// Reads a boolean value: 1 for true, 0 for false, -1 for a word that is not a
// boolean. Words: true/t/yes/y and false/f/no/n in any case. A word with a
// leading integer reads as true when that integer is 1, false when it is 0,
// and is rejected otherwise (so "1.9" is true, "0.9" false, "2" rejected).
int32_t parse_boolean(const std::string& word);

// Position of the first of the attribute's value names equal to `word` without
// regard to case, or -1.
int32_t find_value(std::string_view word, const Attribute& attribute);

}  // namespace silvix
