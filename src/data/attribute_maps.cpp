#include "data/attribute_maps.h"

#include <optional>
#include <vector>

#include "core/error.h"
#include "data/attribute_file.h"
#include "data/text_reader.h"

namespace silvix {

namespace {

// Reads a nominal attribute's entry after its name, which is `word` as written.
AttributeMap read_nominal_map(TextReader& reader, const Attribute& attribute, const std::string& word) {
  AttributeMap map;
  if (!read_int_from(reader, map.width)) {
    fatal_error(format_message("unable to read map size for %s", word.c_str()));
  }
  if (map.width < 1) fatal_error(format_message("map size for %s must be greater than 0", word.c_str()));
  // Rows grow as their numbers are read, so a huge width in a short file ends
  // in the read error rather than in a huge allocation.
  map.rows.resize(static_cast<size_t>(attribute.value_count));
  for (int32_t v = 0; v < attribute.value_count; ++v) {
    std::vector<float>& row = map.rows[v];
    for (int32_t k = 0; k < map.width; ++k) {
      float number = 0.0f;
      if (!read_real_from(reader, number)) {
        fatal_error(format_message("failed to read map for value %s of %s",
                                   attribute.value_names[v].c_str(), word.c_str()));
      }
      row.push_back(number);
    }
  }
  return map;
}

}  // namespace

void load_attribute_maps(const std::string& path, AttributeSet& attributes) {
  FileHandle file = open_for_reading(path);
  TextReader reader(file.get());
  // Every attribute starts without a map; an entry replaces the map an earlier
  // entry of the same file gave.
  std::vector<std::optional<AttributeMap>> maps(attributes.attributes.size());
  std::string word;
  while (next_word(reader, word)) {
    const int32_t index = find_attribute(word, attributes, attributes.count);
    if (index < 0) fatal_error(format_message("unable to set map; unknown attribute %s", word.c_str()));
    const Attribute& attribute = attributes.attributes[index];
    switch (attribute.type) {
      case ATTR_NOMINAL:
        maps[index] = read_nominal_map(reader, attribute, word);
        break;
      case ATTR_REAL:
        maps[index] = AttributeMap{};
        skip_rest_of_line(reader);
        break;
      case ATTR_BOOLEAN:
      case ATTR_VECTOR:
        fatal_error(format_message("tried to set map for non real/nominal attribute (%s)", word.c_str()));
    }
  }
  for (size_t i = 0; i < maps.size(); ++i) attributes.attributes[i].map = std::move(maps[i]);
}

}  // namespace silvix
