// The copy of the options that an extraction command takes before it overrides
// fields for its own run, and gives back when it ends. Both are whole-record
// copies, the oracle and the m-of-n operator table included.
#pragma once

#include "command/run_context.h"

namespace silvix {

// options -> saved_options.
inline void save_options(RunContext& context) { context.saved_options = context.options; }

// saved_options -> options: undoes every override made since save_options.
inline void restore_options(RunContext& context) { context.options = context.saved_options; }

}  // namespace silvix
