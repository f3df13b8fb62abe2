// Settling an m-of-n constraint of a sample before its values are generated.
//
// Branch 0 of an m-of-n split needs at least m conditions to hold, branch 1
// fewer than m. The procedures here estimate each condition's chance under the
// current sampling states, then force conditions to hold (or to fail), chosen
// at random in proportion to those chances, until the outcome is certain;
// forcing narrows the state of the condition's attribute. The chances are
// kept in the caller's `posteriors` (one per condition, in order; the split
// itself is only read), which then hold those of the last round. `states` has
// one entry per attribute; `table` is the distribution table in force, or none for the
// attributes' global distributions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/random.h"
#include "data/model.h"
#include "data/distribution_types.h"
#include "sampling/sampler.h"
#include "tree/model.h"

namespace silvix {

// Probability that a value drawn under the condition's state satisfies it: for
// a real condition, the share of the stored values in the interval that
// satisfy it, or with none there the share of the interval on its side.
float calculate_posterior(const MofNCondition& condition, const std::vector<SamplingState>& states,
                          const AttributeSet& attributes, const DistributionTable* table);

// Narrows the state so that the condition holds (negate false) or fails (true).
void set_condition(const MofNCondition& condition, SamplingState& state, bool negate);

// Makes at least m of the split's conditions certain to hold.
void satisfy_mofn_split(RandomState& random, const Split& split, std::vector<SamplingState>& states,
                        const AttributeSet& attributes, const DistributionTable* table,
                        std::vector<float>& posteriors);

// Makes fewer than m of the split's conditions able to hold.
void negated_satisfy_mofn_split(RandomState& random, const Split& split, std::vector<SamplingState>& states,
                                const AttributeSet& attributes, const DistributionTable* table,
                                std::vector<float>& posteriors);

// satisfy_mofn_split (negate false) or negated_satisfy_mofn_split (true), with
// the first round replayed from `first` when it is ready, and recorded there
// otherwise; `first` must have been recorded under the same states of the
// split's attributes. Every change to an attribute's state is counted in
// `touched` (one entry per attribute; none: nothing is counted), and with the
// counts a condition's probability is computed again only after its
// attribute's state changed. Random draws, states and posteriors are those of
// the plain procedures.
void settle_mofn_split(RandomState& random, const Split& split, bool negate, std::vector<SamplingState>& states,
                       const AttributeSet& attributes, const DistributionTable* table, MofNFirstRound* first,
                       std::vector<uint32_t>* touched, std::vector<float>& posteriors);

// Whether the split can still come out on `branch` (0: at least m conditions
// hold, 1: fewer do) for a sample drawn under the states, decided without
// random numbers. For each attribute the conditions test it takes the fewest
// and the most of them that one value still possible satisfies: branch 0
// needs the sum of the most to reach m, branch 1 the sum of the fewest to stay
// below m. The values still possible are those of positive probability for a
// nominal or boolean attribute; for a real one the points of its interval,
// but only the parts of the interval that hold a value of the distribution
// when any does, since the forcing above follows those values. Whenever this
// is false the procedures above cannot succeed.
bool mofn_branch_possible(const Split& split, int32_t branch, const std::vector<SamplingState>& states,
                          const AttributeSet& attributes, const DistributionTable* table);

}  // namespace silvix
