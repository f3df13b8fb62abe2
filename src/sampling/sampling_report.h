// The console's text of the sampling events.
//
// These printers hold the formats of the attribute distributions and of the
// stray-sample diagnostic; SamplingTextObserver prints each event to its
// stream the moment it arrives.
#pragma once

#include <cstdio>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "sampling/sampling_observer.h"
#include "tree/model.h"

namespace silvix {

// Prints the global distributions, one line per attribute. A vector
// attribute ends the run.
void print_attribute_distributions(std::FILE* out, const AttributeSet& attributes, EstimationMethod estimation_method);

// Prints one example's non-class values followed by a blank line.
void print_example_values(std::FILE* out, const Example& example, const AttributeSet& attributes);

// Prints the steps, one test per line, each indented one level deeper.
void print_branch_steps(std::FILE* out, const std::vector<BranchStep>& steps, const AttributeSet& attributes);

// Prints the tests on the way from the root to the node, one per line; ends
// the run when the node is not below the root.
void print_path(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node);

// The diagnostic of a stray sample: constraints, sample, branch trace, path.
void print_stray_sample(std::FILE* out, const StraySample& stray);

class SamplingTextObserver : public SamplingObserver {
 public:
  explicit SamplingTextObserver(std::FILE* out) : out_(out) {}
  void attribute_distributions(const AttributeSet& attributes, EstimationMethod estimation_method) override {
    print_attribute_distributions(out_, attributes, estimation_method);
  }
  void stray_sample(const StraySample& stray) override { print_stray_sample(out_, stray); }

 private:
  std::FILE* out_;
};

}  // namespace silvix
