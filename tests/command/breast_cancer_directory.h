// A test fixture that runs each test in the shipped breast cancer example's
// folder, where its command files find their data, and goes back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace silvix::testing {

// Commands, run in that folder, that load its examples and its network with
// the network's unit and classification functions.
inline constexpr const char* kBreastCancerNetwork =
    "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
    "get validation_examples breast_cancer.valid\nget test_examples breast_cancer.test\n"
    "get network breast_cancer\n"
    "set activation_function logistic hidden\nset activation_function linear output\n"
    "set classification_function threshold_zero\n";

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
