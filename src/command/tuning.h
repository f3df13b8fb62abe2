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
// writes its progress table, and takes over its random state, its relabelled
// training set and its network state, as if only that run had been made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command/run_context.h"
#include "tree/model.h"

namespace silvix {

// The candidates' options in candidate order, duplicates skipped.
std::vector<InductionOptions> tuning_candidates(const InductionOptions& options);

// Grows the candidates with context.options as they stand (the oracle
// installed, the command's overrides made) and returns the kept tree. The
// report title is the one the command prints before a plain extraction.
// Needs validation examples.
std::unique_ptr<TreeNode> extract_tuned_tree(RunContext& context, const char* report_title,
                                             const std::string& progress_path);

}  // namespace silvix
