// The parameter commands of the set menu: each reads its argument from the
// command input, checks it, and stores it into the options record or reseeds
// the random generator. A refused value is never stored.
//
// Some failures are reported under the program's name and let the run go on;
// the others are fatal. Arguments are read by word (line ends skipped) except
// for "distribution_type" and "split_method", which take the rest of the line.
#pragma once

#include <initializer_list>
#include <string>

#include "command/run_context.h"

namespace silvix {

void command_set_seed(RunContext& context, CommandInput& input);
void command_set_distribution_alpha(RunContext& context, CommandInput& input);
void command_set_beam_width(RunContext& context, CommandInput& input);
void command_set_min_objects(RunContext& context, CommandInput& input);
void command_set_min_estimation_fraction(RunContext& context, CommandInput& input);
void command_set_stop_epsilon(RunContext& context, CommandInput& input);
void command_set_min_sample(RunContext& context, CommandInput& input);
void command_set_estimation_method(RunContext& context, CommandInput& input);
void command_set_kernel_width(RunContext& context, CommandInput& input);
void command_set_distribution_type(RunContext& context, CommandInput& input);
void command_set_split_method(RunContext& context, CommandInput& input);
void command_set_perturbation(RunContext& context, CommandInput& input);
void command_set_perturb_probability(RunContext& context, CommandInput& input);
void command_set_tuning(RunContext& context, CommandInput& input);
void command_set_worker_threads(RunContext& context, CommandInput& input);

// The position of the first keyword that `word` abbreviates (a case-insensitive
// prefix of it, never longer), or -1 when none fits.
int match_keyword(const std::string& word, std::initializer_list<const char*> keywords);

}  // namespace silvix
