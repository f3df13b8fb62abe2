// The reader of the attribute mappings file, which sets how chosen attributes
// enter the network.
//
// Entries follow one another until the end of the file. A nominal attribute's
// entry is its name, a width w >= 1 and value_count x w real numbers (w per
// value, in value order, arranged freely over lines); a real attribute's entry
// is its name alone and the rest of its line is ignored (the map then only
// marks the attribute for the two-input coding). Boolean and vector attributes
// take no map.
//
// load_attribute_maps replaces every attribute's map by those of the file; the
// maps change only when the whole file has been read, and every fault ends the
// run through fatal_error.
#pragma once

#include <string>

#include "data/model.h"

namespace silvix {

void load_attribute_maps(const std::string& path, AttributeSet& attributes);

}  // namespace silvix
