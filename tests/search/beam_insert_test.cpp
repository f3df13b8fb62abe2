// beam_insert against the beam as a plain list: a newcomer goes behind every
// member scoring at least as well, a duplicate of a member is dropped, and a
// full beam loses its tail. The beam finds duplicates through its index of
// tests, which must find every test same_split finds, whatever the order of
// the conditions, -0 against 0, NaN scores and tests holding a condition twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "search/mofn_blocks.h"
#include "search/mofn_search.h"
#include "search/split_fixtures.h"
#include "support/splits.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::value_condition;
using testing::value_split;

// The beam as it was first written: every member looked at for each newcomer.
void reference_insert(ScoredSplit s, Beam& beam) {
  std::vector<ScoredSplit>& members = beam.members;
  if (members.empty()) {
    members.push_back(std::move(s));
    beam.extended.assign(1, false);
    return;
  }
  const auto below = std::find_if(members.begin(), members.end(),
                                  [&](const ScoredSplit& member) { return member.score < s.score; });
  const bool duplicate = std::any_of(members.begin(), members.end(),
                                     [&](const ScoredSplit& member) { return same_split(*s.test, *member.test); });
  if (below == members.end()) {
    if (static_cast<int32_t>(members.size()) >= beam.capacity || duplicate) return;
    members.push_back(std::move(s));
    beam.extended.push_back(false);
    return;
  }
  if (duplicate) return;
  const bool full = static_cast<int32_t>(members.size()) >= beam.capacity;
  beam.extended.insert(beam.extended.begin() + (below - members.begin()), false);
  members.insert(below, std::move(s));
  if (full) {
    members.pop_back();
    beam.extended.pop_back();
  }
}

class BeamIndex : public ::testing::Test {
 protected:
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  std::mt19937 random{7};

  int32_t pick(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); }

  MofNCondition some_condition() {
    if (pick(2) == 0) {
      const float thresholds[] = {0.0f, -0.0f, 1.5f, 2.5f};
      return real_condition(pick(2), thresholds[pick(4)], pick(2) == 1);
    }
    return value_condition(2, pick(3));
  }

  // A test from a small pool, so that many newcomers are the same test again.
  SplitPtr some_test() {
    switch (pick(4)) {
      case 0:
        return real_split(attributes, pick(2), pick(2) == 0 ? 0.0f : -0.0f);
      case 1:
        return value_split(attributes, 2, pick(3));
      default: {
        std::vector<MofNCondition> conditions;
        const int32_t n = 1 + pick(3);
        for (int32_t i = 0; i < n; ++i) conditions.push_back(some_condition());
        return mofn_split(attributes, 1 + pick(n), conditions);
      }
    }
  }

  float some_score(bool with_nan) {
    if (with_nan && pick(20) == 0) return NAN;
    return static_cast<float>(pick(6)) / 4.0f;
  }
};

TEST_F(BeamIndex, KeepsWhatThePlainListKeeps) {
  for (const bool with_nan : {false, true}) {
    for (const int32_t capacity : {1, 3, 17, 1000}) {
      for (int32_t run = 0; run < 30; ++run) {
        Beam beam{{}, capacity};
        Beam reference{{}, capacity};
        // Some newcomers pass through a second beam that is merged in.
        Beam side{{}, capacity};
        Beam reference_side{{}, capacity};
        auto merge = [&] {
          merge_beam(side, beam);
          for (ScoredSplit& member : reference_side.members) reference_insert(std::move(member), reference);
          reference_side.members.clear();
          reference_side.extended.clear();
        };
        for (int32_t i = 0; i < 400; ++i) {
          const ScoredSplit s{some_test(), {}, some_score(with_nan)};
          if (pick(4) == 0) {
            beam_insert(s, side);
            reference_insert(s, reference_side);
            if (pick(3) == 0) merge();
          } else {
            beam_insert(s, beam);
            reference_insert(s, reference);
          }
        }
        merge();
        ASSERT_EQ(beam.members.size(), reference.members.size()) << "capacity " << capacity;
        for (size_t i = 0; i < beam.members.size(); ++i) {
          EXPECT_EQ(beam.members[i].test, reference.members[i].test) << "capacity " << capacity << " member " << i;
        }
        EXPECT_EQ(beam.extended, reference.extended);
      }
    }
  }
}

TEST_F(BeamIndex, ATestHoldingAConditionTwiceIsFoundAsSameSplitFindsIt) {
  // same_split finds {a, a} the same as {a, b}: every condition of the first
  // is among the second's, and they are as many.
  const MofNCondition a = real_condition(0, 1.5f, false);
  const MofNCondition b = value_condition(2, 1);
  Beam beam{{}, 4};
  beam_insert({mofn_split(attributes, 1, {a, b}), {}, 0.5f}, beam);
  beam_insert({mofn_split(attributes, 1, {a, a}), {}, 0.7f}, beam);
  EXPECT_EQ(beam.members.size(), 1u);
  beam_insert({mofn_split(attributes, 1, {b, a}), {}, 0.9f}, beam);
  beam_insert({real_split(attributes, 0, -0.0f), {}, 0.1f}, beam);
  beam_insert({real_split(attributes, 0, 0.0f), {}, 0.2f}, beam);
  EXPECT_EQ(beam.members.size(), 2u);
}

}  // namespace
}  // namespace silvix
