// Extraction tuned on validation data.
//
// With `tuning` set to validation, an extraction command grows one tree per
// sampling setting (the options as they stand; the same with min_sample 0;
// with local and global distributions swapped; with perturbation switched;
// a setting equal to an earlier one is skipped) and keeps the tree that agrees
// best with the oracle on the validation examples (ties: fewer nodes, then the
// earlier candidate).
//
// Every candidate starts from the command's random state, network state and
// training set, each copied, so its tree is exactly the tree that a plain
// extraction with its options and the same seed gives; candidates therefore
// share nothing that they write and are grown on separate threads
// (`worker_threads`, 0 meaning one per core). Each candidate's reports and
// progress table are held in memory. Afterwards the command prints the
// candidate table and the kept candidate's reports as a plain run prints them,
// writes its progress table, and hands back its random state, its relabelled
// training set and its network state, as if only that run had been made.
//
// The caller supplies the problem, the network the oracle is made from, the
// options with its own overrides made, and the printer of the parameter
// report that opens each candidate's output.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "network/network.h"
#include "tree/model.h"

namespace silvix {

// The problem of a tuned extraction. The training set is relabelled by the
// kept candidate's oracle, as a plain extraction relabels it; the rest is read.
struct TuningProblem {
  const AttributeSet& attributes;
  ExampleSet& training_set;
  const std::vector<float>& training_weights;
  const ExampleSet& test_set;
  const ExampleSet& validation_set;
};

// Prints the parameter report of one candidate, with the candidate's options.
using ParameterReportPrinter = std::function<void(std::FILE* out, const InductionOptions& options)>;

// The candidates' options in candidate order, duplicates skipped.
std::vector<InductionOptions> tuning_candidates(const InductionOptions& options);

// Grows the candidates of `options` (the command's overrides made) and returns
// the kept tree; the candidate table and the kept candidate's output go to
// `out`. Each candidate's oracle is made from its own copy of `networks` when
// a network is loaded, else `oracle` serves them all (its block form and pass
// counts serve every candidate); afterwards `networks` and `random` are the kept run's. Needs validation
// examples.
std::unique_ptr<TreeNode> extract_tuned_tree(const TuningProblem& problem, const InductionOptions& options,
                                             const OracleInForce& oracle, LoadedNetworks& networks,
                                             RandomState& random,
                                             const ParameterReportPrinter& print_report,
                                             const std::string& progress_path, std::FILE* out);

}  // namespace silvix
