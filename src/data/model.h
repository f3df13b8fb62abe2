// The attribute and example data model shared by every subsystem.
//
// An AttributeSet describes the problem: attributes in file order, the last of
// which is the class. Attributes are referred to everywhere by their index.
// ExampleSets hold one AttributeValue per attribute for every example and are
// valid only together with the AttributeSet they were read against. Every
// record owns its contents through standard containers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/oracle.h"
#include "data/distribution_types.h"

namespace silvix {

enum AttributeType : int32_t {
  ATTR_NOMINAL = 0,
  ATTR_REAL = 1,
  ATTR_BOOLEAN = 2,
  ATTR_VECTOR = 3,
};

// How a value enters the network. For a nominal attribute, row i is the input
// pattern of value i; for a real attribute the map is only a marker that selects
// the two-input encoding and carries no data.
struct AttributeMap {
  int32_t width = 0;
  std::vector<std::vector<float>> rows;
};

struct AttributeRange {
  float lower = 0.0f;
  float upper = 1.0f;
};

struct Attribute {
  AttributeType type = ATTR_NOMINAL;
  // Unique within the set, compared without regard to case.
  std::string name;
  // Nominal and vector: number of value names; real 1; boolean 2.
  int32_t value_count = 0;
  // Nominal and vector only: the position of a name is the value's index.
  std::vector<std::string> value_names;
  // Set by the attribute mappings file for nominal and real attributes.
  std::optional<AttributeMap> map;
  // Real only: bounds every generated value; widened by distribution estimation.
  AttributeRange range;
  // Real only: what the user's numbers were shifted by before they were held
  // in single precision (value = real_offset + stored value); thresholds are
  // reported as real_offset + threshold, in double. 0 for the console's data.
  double real_offset = 0.0;
  // The global estimate, none until distributions are first determined.
  std::unique_ptr<AttributeDistribution> distribution;
};

struct AttributeSet {
  // Number of attributes: at least 2 once loaded, 0 when none are loaded.
  int32_t count = 0;
  // Always count - 1.
  int32_t class_index = -1;
  // Nominal or vector class: its value count; boolean class: 2.
  int32_t class_count = 0;
  std::vector<Attribute> attributes;
};

// One attribute's value in an example. When `missing` is set the value is
// undefined and must not be read. Which member holds the value follows from
// the attribute's type: `index` for nominal (value index) and boolean (0 false,
// 1 true), `real` for real. A vector class value lives in Example::class_vector.
struct AttributeValue {
  uint8_t missing = 0;
  union {
    int32_t index;
    float real;
  };
  AttributeValue() : index(0) {}
};

struct Example {
  // First word of the example's line; empty for generated examples.
  std::string name;
  // One value per attribute, in attribute order, the class included.
  std::vector<AttributeValue> values;
  // For a vector class attribute: one real per class; empty otherwise.
  std::vector<float> class_vector;
  // 1 while the oracle's answer has not been stored.
  uint8_t oracle_pending = 1;
  // The oracle's class; meaningful only when oracle_pending is 0.
  int32_t oracle_class = 0;
};

struct ExampleSet {
  // Number of examples in use. For a loaded set it equals examples.size();
  // a sample pool may hold more slots than it uses.
  int32_t count = 0;
  std::vector<Example> examples;
};

// Returned by example_class for a vector class attribute without the oracle:
// the class is then the example's class_vector.
inline constexpr int32_t kVectorClass = -1;

// The class under which an example counts during induction and fidelity
// measurement: the own class without the oracle (`use_oracle` false, as the
// setting of that name), else the stored oracle label, else a fresh answer of
// `oracle` (not stored).
int32_t example_class(const Example& example, const AttributeSet& attributes, bool use_oracle,
                      const Oracle& oracle);

// The same for an example that the oracle has labelled already (the training
// examples and the samples of an extraction); one still waiting for its label
// is an internal error.
int32_t example_class(const Example& example, const AttributeSet& attributes, bool use_oracle);

// The attribute as it is described, without its estimated distribution (which
// a tree, a view or a copy for another run does not read).
Attribute described_attribute(const Attribute& attribute);

void free_examples(ExampleSet& examples);
void free_attributes(AttributeSet& attributes);

}  // namespace silvix
