#include "sampling/mofn_constraints.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/error.h"

namespace silvix {

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void bad_condition_attribute() {
  fatal_error(kLowercaseSystemErrorTitle, "bad attribute in m-of-n condition");
}

[[noreturn, gnu::cold, gnu::noinline]] void bad_posterior() {
  fatal_error(kLowercaseSystemErrorTitle, "bad probability in calculate_posterior");
}

// Number of stored values <= bound (the values are ascending, NaN last).
size_t count_at_most(std::span<const float> values, float bound) {
  return static_cast<size_t>(
      std::partition_point(values.begin(), values.end(), [bound](float v) { return v <= bound; }) -
      values.begin());
}

size_t difference_or_zero(size_t a, size_t b) { return a > b ? a - b : 0; }

// The share of the interval lower < v <= upper on the condition's side. A
// threshold outside the interval puts all of it on one side; an interval
// holding no real at all counts as its upper bound, the value that generation
// falls back to there.
float interval_share(const MofNCondition& condition, float lower, float upper) {
  const float t = condition.threshold;
  if (std::isnan(t)) return t;
  if (!(lower < upper)) return condition.greater == (upper > t) ? 1.0f : 0.0f;
  const float side_end = std::clamp(t, lower, upper);
  const double side = condition.greater ? static_cast<double>(upper) - side_end
                                        : static_cast<double>(side_end) - lower;
  return static_cast<float>(side / (static_cast<double>(upper) - static_cast<double>(lower)));
}

float real_posterior(const MofNCondition& condition, const SamplingState& state,
                     const AttributeDistribution* distribution) {
  std::span<const float> values;
  if (distribution != nullptr) {
    values = std::span<const float>(distribution->entries.data(),
                                    std::min(distribution->entries.size(),
                                             static_cast<size_t>(std::max(distribution->entry_count, 0))));
  }
  const float lower = state.lower;
  const float upper = state.upper;
  const float t = condition.threshold;
  // Values v with lower < v <= upper, and of these the ones satisfying the condition.
  const size_t above_lower = count_at_most(values, lower);
  const size_t up_to_upper = count_at_most(values, upper);
  const size_t inside = difference_or_zero(up_to_upper, above_lower);
  size_t satisfied = 0;
  if (!std::isnan(t)) {
    if (condition.greater) {
      satisfied = difference_or_zero(up_to_upper, count_at_most(values, std::max(lower, t)));
    } else {
      satisfied = difference_or_zero(count_at_most(values, std::min(upper, t)), above_lower);
    }
  }
  if (inside > 0) return static_cast<float>(static_cast<double>(satisfied) / static_cast<double>(inside));
  return interval_share(condition, lower, upper);
}

float discrete_posterior(const MofNCondition& condition, const SamplingState& state) {
  double sum = 0.0;
  for (float p : state.probabilities) sum += p;
  if (condition.value < 0 || static_cast<size_t>(condition.value) >= state.probabilities.size()) [[unlikely]] {
    bad_posterior();
  }
  return static_cast<float>(state.probabilities[condition.value] / sum);
}

// Draws r in [0, mass) and returns the condition it selects: the one whose
// share of the mass it falls into (posteriors[k] for condition k), passing
// over those whose share is 1.
const MofNCondition* choose_condition(RandomState& random, const Split& split,
                                      const std::vector<float>& posteriors, float mass) {
  float r = 0.0f;
  do {
    r = static_cast<float>(random_uniform(random) * mass);
  } while (r == mass);
  float s = 0.0f;
  for (size_t k = 0; k < split.conditions.size(); ++k) {
    const float share = posteriors[k];
    if (share == 1.0f) continue;
    const float next = s + share;
    if (share != 0.0f && s <= r && r < next) return &split.conditions[k];
    s = next;
  }
  return nullptr;
}

// The condition's attribute, checked against the number of states. Sampling
// asks for it several times per condition and sample, so the check stays small.
inline size_t state_index(const MofNCondition& condition, size_t state_count) {
  if (condition.attribute < 0 || static_cast<size_t>(condition.attribute) >= state_count) [[unlikely]] {
    bad_condition_attribute();
  }
  return static_cast<size_t>(condition.attribute);
}

SamplingState& state_of(const MofNCondition& condition, std::vector<SamplingState>& states) {
  return states[state_index(condition, states.size())];
}

// A condition's share of a round: its probability, or when negated the chance
// that it fails.
float share_of(float probability, bool negate) {
  return negate ? static_cast<float>(1.0 - probability) : probability;
}

// Forces the condition to hold (negate false) or to fail (true), and counts
// in `touched` (when counted) a change to a bit of its attribute's state.
void narrow(const MofNCondition& condition, std::vector<SamplingState>& states, bool negate,
            std::vector<uint32_t>* touched) {
  SamplingState& state = state_of(condition, states);
  if (touched == nullptr) {
    set_condition(condition, state, negate);
    return;
  }
  bool changed = false;
  if (condition.kind == ATTR_REAL) {
    const uint32_t lower = std::bit_cast<uint32_t>(state.lower);
    const uint32_t upper = std::bit_cast<uint32_t>(state.upper);
    set_condition(condition, state, negate);
    changed = lower != std::bit_cast<uint32_t>(state.lower) || upper != std::bit_cast<uint32_t>(state.upper);
  } else {
    const std::vector<float>& probabilities = state.probabilities;
    for (size_t v = 0; v < probabilities.size() && !changed; ++v) {
      // Failing zeroes the condition's value, holding every other one.
      const bool zeroed = negate ? static_cast<int32_t>(v) == condition.value : static_cast<int32_t>(v) != condition.value;
      changed = zeroed && std::bit_cast<uint32_t>(probabilities[v]) != 0u;
    }
    set_condition(condition, state, negate);
  }
  if (changed) ++(*touched)[state_index(condition, touched->size())];
}

class RecordedRound;

// Each condition's probability under the current states, as
// calculate_posterior gives it. While changes to the states are counted and
// the split's conditions fit, a probability is remembered with the change
// count of its attribute's state, and computed again only once that state
// changed.
class ConditionProbabilities {
 public:
  ConditionProbabilities(const Split& split, const std::vector<SamplingState>& states,
                         const AttributeSet& attributes, const DistributionTable* table,
                         const std::vector<uint32_t>* touched)
      : split_(split), states_(states), attributes_(attributes), table_(table),
        touched_(touched != nullptr && split.conditions.size() <= kRemembered ? touched : nullptr) {}

  bool remembers() const { return touched_ != nullptr; }

  float of(size_t k) {
    const MofNCondition& condition = split_.conditions[k];
    if (!remembers()) return calculate_posterior(condition, states_, attributes_, table_);
    if (known_[k] && version_[k] == version_of(condition)) return probability_[k];
    probability_[k] = calculate_posterior(condition, states_, attributes_, table_);
    version_[k] = version_of(condition);
    known_[k] = true;
    return probability_[k];
  }

  // Takes over the probabilities of a replayed first round, when it kept them.
  void seed(const RecordedRound& round);

  // The probabilities of every condition, with their change counts (all are
  // known after a first round that was not replayed).
  void copy_to(std::vector<float>& probabilities, std::vector<uint32_t>& versions) const {
    probabilities.assign(probability_.begin(), probability_.begin() + split_.conditions.size());
    versions.assign(version_.begin(), version_.begin() + split_.conditions.size());
  }

 private:
  static constexpr size_t kRemembered = 64;

  uint32_t version_of(const MofNCondition& condition) const {
    return (*touched_)[state_index(condition, touched_->size())];
  }

  const Split& split_;
  const std::vector<SamplingState>& states_;
  const AttributeSet& attributes_;
  const DistributionTable* table_;
  const std::vector<uint32_t>* touched_;
  std::array<float, kRemembered> probability_{};
  std::array<uint32_t, kRemembered> version_{};
  std::array<bool, kRemembered> known_{};
};

// The first round of a settling as the caller keeps it (see MofNFirstRound):
// replayed when it is ready for these conditions, so that the round takes each
// condition's share from it, and recorded otherwise.
class RecordedRound {
 public:
  RecordedRound(MofNFirstRound* first, size_t n)
      : first_(first), replays_(first != nullptr && first->ready && first->posteriors.size() == n) {}

  bool replays() const { return replays_; }
  bool records() const { return first_ != nullptr && !replays_; }
  const MofNFirstRound& round() const { return *first_; }
  float share(size_t k) const { return first_->posteriors[k]; }

  // Records the first round just settled.
  void keep(const Split& split, bool negate, const std::vector<float>& posteriors, int32_t counted, float mass,
            const ConditionProbabilities& probabilities) {
    MofNFirstRound& first = *first_;
    first.posteriors = posteriors;
    first.counted = counted;
    first.mass = mass;
    first.narrowed.clear();
    for (size_t k = 0; k < posteriors.size(); ++k) {
      const bool counts = negate ? posteriors[k] < 1.0f : posteriors[k] == 1.0f;
      if (counts != negate && split.conditions[k].kind == ATTR_REAL) first.narrowed.push_back(static_cast<int32_t>(k));
    }
    first.probabilities.clear();
    first.versions.clear();
    if (probabilities.remembers()) probabilities.copy_to(first.probabilities, first.versions);
    first.ready = true;
  }

 private:
  MofNFirstRound* first_;
  bool replays_;
};

void ConditionProbabilities::seed(const RecordedRound& round) {
  if (!round.replays() || !remembers()) return;
  const MofNFirstRound& first = round.round();
  const size_t n = split_.conditions.size();
  if (first.probabilities.size() != n || first.versions.size() != n) return;
  std::copy(first.probabilities.begin(), first.probabilities.end(), probability_.begin());
  std::copy(first.versions.begin(), first.versions.end(), version_.begin());
  std::fill(known_.begin(), known_.begin() + n, true);
}

// The fewest and the most of a split's conditions on one attribute that a
// single value still possible for it satisfies; `possible` is false when the
// attribute has no such value.
struct HeldCounts {
  int64_t fewest = std::numeric_limits<int64_t>::max();
  int64_t most = 0;
  bool possible = false;
};

void count_value(HeldCounts& counts, int64_t held) {
  counts.fewest = std::min(counts.fewest, held);
  counts.most = std::max(counts.most, held);
  counts.possible = true;
}

HeldCounts discrete_held_counts(const Split& split, int32_t attribute, const SamplingState& state) {
  HeldCounts counts;
  for (size_t v = 0; v < state.probabilities.size(); ++v) {
    if (!(state.probabilities[v] > 0.0f)) continue;
    int64_t held = 0;
    for (const MofNCondition& condition : split.conditions) {
      if (condition.attribute == attribute && condition.value == static_cast<int32_t>(v)) ++held;
    }
    count_value(counts, held);
  }
  return counts;
}

// The interval lower < v <= upper falls into pieces at the thresholds inside
// it; every value of a piece satisfies the same conditions as the piece's
// upper end. When distribution values lie in the interval, only the pieces
// holding one count.
HeldCounts real_held_counts(const Split& split, int32_t attribute, const SamplingState& state,
                            const AttributeDistribution* distribution) {
  HeldCounts counts;
  const float lower = state.lower;
  const float upper = state.upper;
  if (!(lower < upper)) return counts;
  std::span<const float> values;
  if (distribution != nullptr) {
    values = std::span<const float>(distribution->entries.data(),
                                    std::min(distribution->entries.size(),
                                             static_cast<size_t>(std::max(distribution->entry_count, 0))));
  }
  std::vector<float> ends;
  for (const MofNCondition& condition : split.conditions) {
    const float t = condition.threshold;
    if (condition.attribute == attribute && t > lower && t < upper) ends.push_back(t);
  }
  ends.push_back(upper);
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  const bool follow_values = count_at_most(values, upper) > count_at_most(values, lower);
  float start = lower;
  for (const float end : ends) {
    if (!follow_values || count_at_most(values, end) > count_at_most(values, start)) {
      int64_t held = 0;
      for (const MofNCondition& condition : split.conditions) {
        if (condition.attribute != attribute) continue;
        if (condition.greater ? end > condition.threshold : end <= condition.threshold) ++held;
      }
      count_value(counts, held);
    }
    start = end;
  }
  return counts;
}

}  // namespace

float calculate_posterior(const MofNCondition& condition, const std::vector<SamplingState>& states,
                          const AttributeSet& attributes, const DistributionTable* table) {
  const SamplingState& state = states[state_index(condition, states.size())];
  float p = 0.0f;
  if (condition.kind == ATTR_REAL) {
    p = real_posterior(condition, state, sampling_distribution(attributes, condition.attribute, table));
  } else {
    p = discrete_posterior(condition, state);
  }
  if (p < 0.0f || p > 1.0f || std::isnan(p)) [[unlikely]] bad_posterior();
  return p;
}

void set_condition(const MofNCondition& condition, SamplingState& state, bool negate) {
  if (condition.kind == ATTR_REAL) {
    // Holding x > t, or failing x <= t, means x > t.
    if (condition.greater != negate) {
      state.lower = std::max(state.lower, condition.threshold);
    } else {
      state.upper = std::min(state.upper, condition.threshold);
    }
    return;
  }
  std::vector<float>& probabilities = state.probabilities;
  const int32_t value = condition.value;
  if (negate) {
    if (value >= 0 && static_cast<size_t>(value) < probabilities.size()) probabilities[value] = 0.0f;
  } else {
    for (size_t v = 0; v < probabilities.size(); ++v) {
      if (static_cast<int32_t>(v) != value) probabilities[v] = 0.0f;
    }
  }
}

void satisfy_mofn_split(RandomState& random, const Split& split, std::vector<SamplingState>& states,
                        const AttributeSet& attributes, const DistributionTable* table,
                        std::vector<float>& posteriors) {
  settle_mofn_split(random, split, false, states, attributes, table, nullptr, nullptr, posteriors);
}

void negated_satisfy_mofn_split(RandomState& random, const Split& split, std::vector<SamplingState>& states,
                                const AttributeSet& attributes, const DistributionTable* table,
                                std::vector<float>& posteriors) {
  settle_mofn_split(random, split, true, states, attributes, table, nullptr, nullptr, posteriors);
}

void settle_mofn_split(RandomState& random, const Split& split, bool negate, std::vector<SamplingState>& states,
                       const AttributeSet& attributes, const DistributionTable* table, MofNFirstRound* first,
                       std::vector<uint32_t>* touched, std::vector<float>& posteriors) {
  const int32_t m = split.m;
  const size_t n = split.conditions.size();
  posteriors.resize(n);
  ConditionProbabilities probabilities(split, states, attributes, table, touched);
  RecordedRound recorded(first, n);
  probabilities.seed(recorded);
  for (bool first_round = true;; first_round = false) {
    // Satisfying: the conditions certain to hold count; negated: those that may.
    int32_t counted = 0;
    float mass = 0.0f;
    for (size_t k = 0; k < n; ++k) {
      const MofNCondition& condition = split.conditions[k];
      const float share = first_round && recorded.replays() ? recorded.share(k)
                                                            : share_of(probabilities.of(k), negate);
      posteriors[k] = share;
      const bool counts = negate ? share < 1.0f : share == 1.0f;
      if (counts) ++counted;
      // The chosen condition is forced to hold (satisfying) or to fail
      // (negated), so only the conditions not settled that way take part.
      if (counts == negate) mass += share;
      // A real condition certain to hold, or to fail when negated, is narrowed
      // all the same: this keeps generation from straying across the threshold.
      if (counts != negate && condition.kind == ATTR_REAL) narrow(condition, states, negate, touched);
    }
    if (first_round && recorded.records()) recorded.keep(split, negate, posteriors, counted, mass, probabilities);
    if (negate ? counted < m : counted >= m) return;
    if (mass == 0.0f) {
      fatal_error(kLowercaseSystemErrorTitle, negate ? "unable to set condition in negated_satisfy_mofn_split"
                                                     : "unable to set condition in satisfy_mofn_split");
    }
    const MofNCondition* chosen = choose_condition(random, split, posteriors, mass);
    if (chosen == nullptr) {
      fatal_error(kLowercaseSystemErrorTitle, negate ? "failed to set a condition in negated_satisfy_mofn_split"
                                                     : "failed to set a condition in satisfy_mofn_split");
    }
    narrow(*chosen, states, negate, touched);
  }
}

bool mofn_branch_possible(const Split& split, int32_t branch, const std::vector<SamplingState>& states,
                          const AttributeSet& attributes, const DistributionTable* table) {
  int64_t fewest = 0;
  int64_t most = 0;
  std::vector<int32_t> counted;
  for (const MofNCondition& condition : split.conditions) {
    const int32_t attribute = condition.attribute;
    if (std::find(counted.begin(), counted.end(), attribute) != counted.end()) continue;
    counted.push_back(attribute);
    const SamplingState& state = states[state_index(condition, states.size())];
    const HeldCounts counts =
        condition.kind == ATTR_REAL
            ? real_held_counts(split, attribute, state, sampling_distribution(attributes, attribute, table))
            : discrete_held_counts(split, attribute, state);
    if (!counts.possible) return false;
    fewest += counts.fewest;
    most += counts.most;
  }
  const int64_t m = split.m;
  return branch == 0 ? most >= m : fewest < m;
}

}  // namespace silvix
