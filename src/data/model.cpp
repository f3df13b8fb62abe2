/*
 * Settles which class an example counts under, its own or the oracle's, and copies or empties the
 * data records; the overload taking an oracle answers only for unlabelled examples and passes the
 * rest on.
 */
#include "data/model.h"

#include "core/error.h"

namespace silvix {

int32_t example_class(const Example& example, const AttributeSet& attributes, bool use_oracle,
                      const Oracle& oracle) {
  if (use_oracle && example.oracle_pending != 0) {
    if (!oracle) fatal_error(kSystemErrorTitle, "no oracle installed in example_class");
    return oracle(example, attributes);
  }
  return example_class(example, attributes, use_oracle);
}

int32_t example_class(const Example& example, const AttributeSet& attributes, bool use_oracle) {
  if (!use_oracle) {
    const Attribute& class_attribute = attributes.attributes[attributes.class_index];
    // The examples loader leaves index 0 in a vector class's value, which would otherwise pass for
    // class 0.
    if (class_attribute.type == ATTR_VECTOR) return kVectorClass;
    return example.values[attributes.class_index].index;
  }
  if (example.oracle_pending != 0) fatal_error(kSystemErrorTitle, "example not labelled by the oracle in example_class");
  return example.oracle_class;
}

Attribute described_attribute(const Attribute& attribute) {
  // The unique_ptr member rules out copying an Attribute whole, so a field added there must be
  // added here too.
  Attribute copy;
  copy.type = attribute.type;
  copy.name = attribute.name;
  copy.value_count = attribute.value_count;
  copy.value_names = attribute.value_names;
  copy.map = attribute.map;
  copy.range = attribute.range;
  copy.real_offset = attribute.real_offset;
  return copy;
}

void free_examples(ExampleSet& examples) {
  examples.examples.clear();
  // clear() alone keeps the array's capacity.
  examples.examples.shrink_to_fit();
  examples.count = 0;
}

void free_attributes(AttributeSet& attributes) {
  attributes.attributes.clear();
  attributes.count = 0;
  // Still count - 1, as in a loaded set.
  attributes.class_index = -1;
  attributes.class_count = 0;
}

}  // namespace silvix
