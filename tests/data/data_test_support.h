// Helpers of the data reader tests: a scratch directory for fixture files and
// a check that a call ends in a fatal error with a given message.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/error.h"

namespace silvix::testing {

// A directory that lives as long as the fixture; files written into it are
// removed with it.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "silvix_data_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Writes `content` to a file of that name in the directory; returns its path.
  std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = (directory_ / name).string();
    std::ofstream stream(path, std::ios::binary);
    stream << content;
    return path;
  }

  std::filesystem::path directory_;
};

// The message of the fatal error `call` raises, or "<no error>".
template <typename Call>
std::string fatal_message(Call call) {
  try {
    call();
  } catch (const FatalError& error) {
    return error.title.empty() ? error.message : error.title + ": " + error.message;
  }
  return "<no error>";
}

}  // namespace silvix::testing
