// What the code under test prints to a stream, collected for comparison.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace silvix::testing {

// A temporary stream, closed with the object, and everything written to it.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::FILE* file() const { return file_; }

  // Everything written so far; later writes go on after it.
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string result;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) result.append(buffer, n);
    return result;
  }

 private:
  std::FILE* file_;
};

// Everything `write` prints to the stream it is given.
inline std::string capture(const std::function<void(std::FILE*)>& write) {
  CapturedOutput output;
  write(output.file());
  return output.text();
}

}  // namespace silvix::testing
