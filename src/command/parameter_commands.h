// The parameter commands of the set menu. Every setting of the settings table
// that is a command is carried out by set_setting, which reads the argument as
// its row says, checks it, and stores it into the user's options record; a
// refused value is never stored. "seed" reseeds the random generator.
//
// Some failures are reported under the program's name and let the run go on;
// the others are fatal, as each row says.
#pragma once

#include <initializer_list>
#include <string>

#include "command/run_context.h"
#include "core/settings.h"

namespace silvix {

void command_set_seed(RunContext& context, CommandInput& input);

// Reads, checks and stores the argument of a command setting.
void set_setting(RunContext& context, const Setting& setting, CommandInput& input);

// The position of the first keyword that `word` abbreviates (a case-insensitive
// prefix of it, never longer), or -1 when none fits.
int match_keyword(const std::string& word, std::initializer_list<const char*> keywords);

}  // namespace silvix
