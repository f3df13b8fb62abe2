// Error and warning reporting: the program's only way of failing.
//
// A fatal error is raised as a FatalError exception; main() is the only place
// that catches it, prints "title: message\n" on standard error, flushes
// standard output and exits with status 1. Code below command/ never needs the
// program's name: fatal_error() leaves the title empty and main() fills in the
// program name. Warnings are written at once and the run goes on.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace silvix {

struct FatalError : std::runtime_error {
  FatalError(std::string title_in, std::string message_in)
      : std::runtime_error(message_in), title(std::move(title_in)), message(std::move(message_in)) {}
  // Empty title: the error is reported under the program's name.
  std::string title;
  std::string message;
};

// The titles of reports other than the program's own name, each spelled here
// once. Internal inconsistencies carry one of three spellings of one title,
// each kept on the reports where it has always appeared, since users and
// their scripts may match on them.
inline constexpr const char* kUsageTitle = "usage";
inline constexpr const char* kWarningTitle = "Warning";
inline constexpr const char* kSystemErrorTitle = "System error";
inline constexpr const char* kLowercaseSystemErrorTitle = "system error";
inline constexpr const char* kCapitalisedSystemErrorTitle = "System Error";

// Throws a FatalError reported under the program's name.
[[noreturn]] void fatal_error(const std::string& message);

// Throws a FatalError reported under the given title ("usage", "System error", ...).
[[noreturn]] void fatal_error(const std::string& title, const std::string& message);

// Writes "title: message\n" to standard error; when fatal, throws instead of
// writing (main() writes it). The general entry point for callers that choose
// between the two at run time.
void report_error(const std::string& title, const std::string& message, bool fatal);

// Writes "Warning: message\n" to standard error and returns.
void warn(const std::string& message);

// printf-style formatting into a string of any length.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens a file as fopen does (mode "r", "w", ...), but a directory counts as a
// file that cannot be opened. Returns nullptr when it cannot be opened.
std::FILE* open_file(const std::string& path, const char* mode);

// Opens a file (a directory is refused) or ends the run with
// "unable to open file %s".
std::FILE* open_or_exit(const std::string& path, const char* mode);

// Ends the run with "unable to write file %s" when a write to `file`, an
// output file opened at `path`, has failed.
void check_written(std::FILE* file, const std::string& path);

// Closes an output file; ends the run with "unable to write file %s" when a
// write or the close (which writes what is buffered) has failed.
void close_written(std::FILE* file, const std::string& path);

// Flushes the reports' stream and ends the run with
// "unable to write standard output" when a write to it has failed.
void flush_standard_output(std::FILE* out);

}  // namespace silvix
