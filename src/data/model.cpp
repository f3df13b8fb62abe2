#include "data/model.h"

namespace silvix {

int32_t example_class(const Example& example, const AttributeSet& attributes,
                      const InductionOptions& options) {
  if (!options.use_oracle) {
    const Attribute& class_attribute = attributes.attributes[attributes.class_index];
    if (class_attribute.type == ATTR_VECTOR) return kVectorClass;
    return example.values[attributes.class_index].index;
  }
  if (example.oracle_pending != 0) return options.oracle(example, attributes);
  return example.oracle_class;
}

void free_examples(ExampleSet& examples) {
  examples.examples.clear();
  examples.examples.shrink_to_fit();
  examples.count = 0;
}

void free_attributes(AttributeSet& attributes) {
  attributes.attributes.clear();
  attributes.count = 0;
  attributes.class_index = -1;
  attributes.class_count = 0;
}

}  // namespace silvix
