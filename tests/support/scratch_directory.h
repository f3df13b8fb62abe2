// A scratch directory for tests that read or write files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace silvix::testing {

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
struct ScratchDirectory {
  std::filesystem::path path;

  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "silvix_test_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = buffer.data();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Writes `text` byte for byte to a file of that name; returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  // The path of a file of that name in the directory.
  std::string stem(const std::string& name) const { return (path / name).string(); }
};

// The bytes of a file, or nothing when it cannot be read.
inline std::string file_contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace silvix::testing
