#include "search/mofn_beam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "search/mofn_blocks.h"
#include "tree/split.h"

namespace silvix {

namespace {

uint64_t mix_bits(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The bits of a real that compares equal, -0 and 0 alike.
uint64_t real_bits(float value) {
  if (value == 0.0f) value = 0.0f;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t condition_hash(const MofNCondition& condition) {
  const uint64_t attribute = mix_bits(static_cast<uint32_t>(condition.attribute));
  if (condition.kind == ATTR_REAL) {
    return mix_bits(attribute ^ (real_bits(condition.threshold) << 1) ^ (condition.greater ? 1 : 0));
  }
  return mix_bits(attribute ^ (static_cast<uint64_t>(static_cast<uint32_t>(condition.value)) << 32));
}

// A hash that every test same_split finds the same as s shares, the order of
// m-of-n conditions aside; none for a test that same_split may find the same
// as tests of other hashes: an m-of-n test holding one condition twice, or a
// test of no known kind.
std::optional<uint64_t> test_hash(const Split& s) {
  const uint64_t kind = mix_bits(static_cast<uint64_t>(s.kind) + 1);
  const uint64_t attribute = mix_bits(static_cast<uint32_t>(s.attribute));
  switch (s.kind) {
    case SPLIT_NOMINAL:
      return mix_bits(kind ^ attribute);
    case SPLIT_REAL:
      return mix_bits(kind ^ attribute ^ (real_bits(s.threshold) << 32));
    case SPLIT_VALUE:
      return mix_bits(kind ^ attribute ^ (static_cast<uint64_t>(static_cast<uint32_t>(s.value)) << 32));
    case SPLIT_M_OF_N: {
      uint64_t conditions = 0;
      for (size_t i = 0; i < s.conditions.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
          if (same_condition(s.conditions[i], s.conditions[j])) return std::nullopt;
        }
        conditions += condition_hash(s.conditions[i]);
      }
      return mix_bits(kind ^ mix_bits(static_cast<uint32_t>(s.m)) ^ mix_bits(conditions + s.conditions.size()));
    }
  }
  return std::nullopt;
}

// The key a member's test is filed under (tests of no hash under 0, where
// only newcomers of no hash, which look at every member, would find them).
uint64_t index_key(const Split& test) { return test_hash(test).value_or(0); }

void index_member(const ScoredSplit& member, Beam& beam) {
  beam.tests.emplace(index_key(*member.test), member.test.get());
  if (std::isnan(member.score)) ++beam.unordered;
}

void unindex_member(const ScoredSplit& member, Beam& beam) {
  const auto [first, last] = beam.tests.equal_range(index_key(*member.test));
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == member.test.get()) {
      beam.tests.erase(entry);
      break;
    }
  }
  if (std::isnan(member.score)) --beam.unordered;
}

void clear_index(Beam& beam) {
  beam.tests.clear();
  beam.unordered = 0;
}

// Makes the index again when it is not the members' (members changed by
// other hands than the beam's operations).
void check_index(Beam& beam) {
  if (beam.tests.size() == beam.members.size()) return;
  clear_index(beam);
  for (const ScoredSplit& member : beam.members) index_member(member, beam);
}

// Whether a member is the same test as s (hash: test_hash(s)).
bool holds_same_test(const Beam& beam, const Split& s, const std::optional<uint64_t>& hash) {
  if (!hash) {
    return std::any_of(beam.members.begin(), beam.members.end(),
                       [&](const ScoredSplit& member) { return same_split(s, *member.test); });
  }
  const auto [first, last] = beam.tests.equal_range(*hash);
  return std::any_of(first, last, [&](const auto& entry) { return same_split(s, *entry.second); });
}

// The place of a newcomer scoring `score`: before the first member scoring
// less. The members are in descending order of score unless one scores NaN.
std::vector<ScoredSplit>::iterator place_of(Beam& beam, float score) {
  std::vector<ScoredSplit>& members = beam.members;
  auto scores_less = [&](const ScoredSplit& member) { return member.score < score; };
  if (beam.unordered > 0) return std::find_if(members.begin(), members.end(), scores_less);
  return std::partition_point(members.begin(), members.end(),
                              [&](const ScoredSplit& member) { return !scores_less(member); });
}

}  // namespace

void beam_insert(ScoredSplit s, Beam& beam) {
  std::vector<ScoredSplit>& members = beam.members;
  std::vector<bool>& extended = beam.extended;
  if (members.empty()) {
    clear_index(beam);
    members.push_back(std::move(s));
    extended.assign(1, false);
    index_member(members.back(), beam);
    return;
  }
  check_index(beam);
  const auto below = place_of(beam, s.score);
  const bool full = static_cast<int32_t>(members.size()) >= beam.capacity;
  if (below == members.end() && full) return;
  const std::optional<uint64_t> hash = test_hash(*s.test);
  if (holds_same_test(beam, *s.test, hash)) return;
  beam.tests.emplace(hash.value_or(0), s.test.get());
  if (std::isnan(s.score)) ++beam.unordered;
  if (below == members.end()) {
    members.push_back(std::move(s));
    extended.push_back(false);
    return;
  }
  extended.insert(extended.begin() + (below - members.begin()), false);
  members.insert(below, std::move(s));
  if (full) {
    unindex_member(members.back(), beam);
    members.pop_back();
    extended.pop_back();
  }
}

void merge_beam(Beam& from, Beam& into) {
  for (ScoredSplit& split : from.members) beam_insert(std::move(split), into);
  clear_beam(from);
}

void clear_beam(Beam& beam) {
  beam.members.clear();
  beam.extended.clear();
  clear_index(beam);
}

}  // namespace silvix
