// Program-level helpers of the entry point: the program's name, the usage and
// version texts, and the start-up of a run context.
#pragma once

#include <cstdio>
#include <string>

#include "command/run_context.h"

namespace silvix {

inline constexpr const char* kVersion = "1.0.0";

// The part of the program path after its last "/", or the whole path.
std::string program_name_from_path(const std::string& path);

// The short help of "--help" and "-h".
void print_help(std::FILE* out, const std::string& program_name);

// "name version\n" for "--version".
void print_version(std::FILE* out, const std::string& program_name);

// Puts a run context into its start-up state: the generator seeded with 100,
// the options at their defaults, nothing loaded.
void start_up(RunContext& context, const std::string& program_name);

}  // namespace silvix
