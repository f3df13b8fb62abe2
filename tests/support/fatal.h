// The fatal error a call under test ends the run with, as one line of text.
#pragma once

#include <string>
#include <utility>

#include "core/error.h"

namespace silvix::testing {

// Runs `action` and returns the report of the FatalError it raises, written as
// the run's one-line report would be: "title: message", or the message alone
// when the title is empty. Returns "" when the action raises none.
template <typename Action>
std::string fatal_message(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const FatalError& error) {
    return error.title.empty() ? error.message : error.title + ": " + error.message;
  }
  return "";
}

}  // namespace silvix::testing
