// A test fixture that runs each test in the shipped breast cancer example's
// folder, where its command files find their data, and goes back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace silvix::testing {

class BreastCancerDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(SILVIX_SOURCE_DIR) / "examples" / "breast_cancer");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

}  // namespace silvix::testing
