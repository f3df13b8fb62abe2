/*
 * Funnels failures into one exception type and warnings into standard error, and wraps file
 * handling so that failed opens and writes take the same route. The fatal paths throw and do not
 * return, so callers need no error checks after them. Messages are built with the formatter here
 * before they are raised.
 */
#include "core/error.h"

#include <sys/stat.h>

#include <cstdarg>
#include <vector>

namespace silvix {

void fatal_error(const std::string& message) { throw FatalError("", message); }

void fatal_error(const std::string& title, const std::string& message) {
  throw FatalError(title, message);
}

void report_error(const std::string& title, const std::string& message, bool fatal) {
  // Throwing comes before any output, so a fatal message is not printed twice.
  if (fatal) throw FatalError(title, message);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  std::fflush(stderr);
}

void warn(const std::string& message) { report_error(kWarningTitle, message, false); }

std::string format_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up the list it is given, so it works on a copy and the original
  // remains for the real formatting.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // An empty result (0) or a formatting error (negative) both return an empty string. The buffer
  // has one extra place for the terminator: "abc" needs 4 characters, of which 3 are kept.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    result.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  return result;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  // A directory opens for reading like a file but reads as empty (or fails on
  // the first read), which would pass for an empty input.
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::FILE* open_or_exit(const std::string& path, const char* mode) {
  std::FILE* file = open_file(path, mode);
  if (file == nullptr) fatal_error(format_message("unable to open file %s", path.c_str()));
  return file;
}

void check_written(std::FILE* file, const std::string& path) {
  if (std::ferror(file) != 0) fatal_error(format_message("unable to write file %s", path.c_str()));
}

void close_written(std::FILE* file, const std::string& path) {
  // The error flag must be read before fclose, after which the stream may no longer be used.
  // fclose stands first in the test so that the file is closed even when a write has already
  // failed.
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) fatal_error(format_message("unable to write file %s", path.c_str()));
}

void flush_standard_output(std::FILE* out) {
  // The flush reports only its own failure; the stream's error flag also reveals a write that
  // failed earlier.
  if (std::fflush(out) != 0 || std::ferror(out) != 0) fatal_error("unable to write standard output");
}

}  // namespace silvix
