/*
 * Checks which class an example counts as, and that releasing a set leaves it empty. example_class
 * reads the example's own class value when the oracle is off; with it on, a pending example asks
 * the oracle and any other uses its stored oracle_class.
 */
#include "data/model.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace silvix {
namespace {

// One real attribute and, at index 1, the class, whose type the caller picks.
AttributeSet two_attributes(AttributeType class_type) {
  AttributeSet set;
  set.attributes.resize(2);
  set.attributes[0].type = ATTR_REAL;
  set.attributes[1].type = class_type;
  set.count = 2;
  set.class_index = 1;
  set.class_count = 2;
  return set;
}

TEST(ExampleClass, UsesTheOwnClassWithoutTheOracle) {
  const AttributeSet set = two_attributes(ATTR_NOMINAL);
  Example example;
  example.values.resize(2);
  example.values[1].index = 1;
  example.oracle_pending = 0;
  // Differs from the own class, 1, so using the wrong source would show.
  example.oracle_class = 0;
  const bool use_oracle = false;
  EXPECT_EQ(example_class(example, set, use_oracle), 1);
  // A vector class gives a fixed marker, whatever index the example holds.
  EXPECT_EQ(example_class(example, two_attributes(ATTR_VECTOR), use_oracle), kVectorClass);
}

TEST(ExampleClass, AsksThePendingOracleEveryTimeAndStoresNothing) {
  const AttributeSet set = two_attributes(ATTR_BOOLEAN);
  // Not set here, oracle_pending starts at 1, as the check after the calls shows.
  Example example;
  example.values.resize(2);
  example.values[1].index = 0;
  int calls = 0;
  const bool use_oracle = true;
  const Oracle oracle = [&calls](const Example&, const AttributeSet&) {
    ++calls;
    return 1;
  };
  EXPECT_EQ(example_class(example, set, use_oracle, oracle), 1);
  EXPECT_EQ(example_class(example, set, use_oracle, oracle), 1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(example.oracle_pending, 1);
  // Without an oracle at hand a pending example is an internal error.
  EXPECT_THROW(example_class(example, set, use_oracle), FatalError);
  // An empty function counts as no oracle.
  EXPECT_THROW(example_class(example, set, use_oracle, Oracle()), FatalError);

  example.oracle_pending = 0;
  example.oracle_class = 0;
  EXPECT_EQ(example_class(example, set, use_oracle, oracle), 0);
  EXPECT_EQ(example_class(example, set, use_oracle), 0);
  // Still 2: the stored class was used.
  EXPECT_EQ(calls, 2);
}

TEST(ReleaseRecords, EmptyTheSets) {
  AttributeSet set = two_attributes(ATTR_NOMINAL);
  ExampleSet examples;
  examples.examples.resize(3);
  examples.count = 3;
  free_examples(examples);
  EXPECT_EQ(examples.count, 0);
  EXPECT_TRUE(examples.examples.empty());
  free_attributes(set);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.class_count, 0);
  EXPECT_TRUE(set.attributes.empty());
}

}  // namespace
}  // namespace silvix
