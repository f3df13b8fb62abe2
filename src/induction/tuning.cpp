/*
 * Grows one tree for each variant of the sampling options and keeps the one that agrees best with
 * the oracle on the validation examples. extract_tuned_tree lists the variants, has
 * grow_candidates run them on one or several threads, then goes through the results in list order
 * on the calling thread. Each run works on its own copies of the training set, networks and random
 * state and holds its reports in memory, so nothing reaches the caller's output stream or state
 * until the runs have ended. The winner's copies then replace the caller's.
 */
#include "induction/tuning.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "core/count_matrix.h"
#include "core/error.h"
#include "induction/driver.h"
#include "tree/classification.h"
#include "tree/printing.h"

namespace silvix {
namespace {

// A stream whose contents are kept in memory.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buffer_, &size_)) {
    if (file_ == nullptr) fatal_error("unable to open a memory stream");
  }
  ~MemoryStream() {
    // Closing comes first because it may still write to the buffer, which open_memstream leaves to
    // its user to free.
    std::fclose(file_);
    std::free(buffer_);
  }
  // The stream keeps the addresses of buffer_ and size_, so a copy would hold a stream that
  // updates another object's members, and both would close it.
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* file() const { return file_; }
  std::string contents() {
    // buffer_ and size_ are brought up to date only by a flush or a close; without this the string
    // could miss the latest text.
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  // buffer_ and size_ must stay declared before file_: members are initialized in declaration
  // order, so the other way round their null and 0 would overwrite what open_memstream had stored.
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// One candidate run and what it leaves behind.
struct Candidate {
  InductionOptions options;
  std::unique_ptr<TreeNode> tree;
  RandomState random;
  ExampleSet training_set;
  LoadedNetworks networks;
  // Its reports and progress table.
  std::string output;
  std::string progress;
  // Validation agreement and tree size.
  int32_t agreed = 0;
  int32_t total = 0;
  int32_t nodes = 0;
  // The fatal error that ended it, if any.
  std::exception_ptr error;
};

// Compares just the fields that tuning_candidates varies; options differing only elsewhere count
// as the same.
bool same_sampling_setting(const InductionOptions& a, const InductionOptions& b) {
  return a.min_sample == b.min_sample && a.distribution_type == b.distribution_type &&
         a.perturbation == b.perturbation;
}

// What every candidate starts from.
struct TuningStart {
  const TuningProblem& problem;
  const InductionOptions& options;
  const OracleInForce& oracle;
  const LoadedNetworks& networks;
  const RandomState& random;
  const ParameterReportPrinter& print_report;
};

// A candidate's oracle: made from its own copy of the network when one is
// loaded; otherwise the oracle handed in, shared by every candidate (such an
// oracle must be safe to call from several threads).
OracleInForce candidate_oracle(const OracleInForce& oracle, LoadedNetworks& networks) {
  OracleInForce own = oracle;
  // A label handed in is kept only when neither a network nor an ensemble is loaded.
  if (network_loaded(networks) || ensemble_loaded(networks) || !oracle.label) own.label = install_oracle(networks);
  return own;
}

// Runs one candidate from start to measurement. No exception leaves it: errors end up in
// candidate.error, because one escaping from a pool thread would terminate the program.
void grow_candidate(const TuningStart& start, bool with_progress, Candidate& candidate) try {
  MemoryStream out;
  MemoryStream progress;
  try {
    const TuningProblem& problem = start.problem;
    // The copies must be in place before the oracle is made, since candidate_oracle installs it on
    // candidate.networks.
    candidate.random = start.random;
    candidate.networks = start.networks;
    candidate.training_set = problem.training_set;
    const OracleInForce oracle = candidate_oracle(start.oracle, candidate.networks);
    start.print_report(out.file(), candidate.options);
    candidate.tree = extract_tree(problem.attributes, candidate.training_set, problem.training_weights,
                                  problem.test_set, problem.validation_set, candidate.options, oracle,
                                  candidate.random, std::string(), out.file(),
                                  with_progress ? progress.file() : nullptr);
    // Measured on a copy, so that the candidate's network is left as the run left it.
    LoadedNetworks measuring = candidate.networks;
    CountMatrix matrix = new_count_matrix(problem.attributes.class_count);
    tree_fidelity(*candidate.tree, problem.validation_set, problem.attributes, candidate.options,
                  candidate_oracle(start.oracle, measuring).label, &matrix);
    candidate.agreed = matrix_correct(matrix);
    candidate.total = matrix_total(matrix);
    const TreeCounts counts = count_tree(candidate.tree.get());
    candidate.nodes = counts.internal_nodes + counts.leaves;
  } catch (...) {
    // Caught inside the streams' lifetime, so the text written up to the failure is still
    // collected below and can be shown with the error.
    candidate.error = std::current_exception();
  }
  candidate.output = out.contents();
  candidate.progress = progress.contents();
} catch (...) {
  // No stream to keep the output in: the error alone is reported.
  candidate.error = std::current_exception();
}

// Grows every candidate; with one thread in candidate order, stopping at the
// first failure (the later ones could not change what is reported).
void grow_candidates(const TuningStart& start, bool with_progress, std::vector<Candidate>& candidates) {
  size_t threads = start.options.worker_threads > 0 ? static_cast<size_t>(start.options.worker_threads)
                                                    : std::max(1u, std::thread::hardware_concurrency());
  // More threads than candidates would find no work: 8 workers for 4 candidates become 4 threads.
  threads = std::min(threads, candidates.size());
  if (threads <= 1) {
    for (Candidate& candidate : candidates) {
      grow_candidate(start, with_progress, candidate);
      if (candidate.error) break;
    }
    return;
  }
  std::atomic<size_t> next{0};
  // The atomic counter hands out each index once, so a candidate is written by a single thread;
  // the vector must not be resized meanwhile.
  auto work = [&] {
    for (size_t i = next++; i < candidates.size(); i = next++) {
      grow_candidate(start, with_progress, candidates[i]);
    }
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: this thread takes its share too.
    work();
  }
  for (std::thread& thread : pool) thread.join();
}

// More agreement wins, then fewer nodes, then the earlier place: with 90 agreed and 15 nodes
// against 90 and 11, the second is kept. The caller's own options come first and so win a full
// tie.
size_t kept_candidate(const std::vector<Candidate>& candidates) {
  size_t kept = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    const Candidate& best = candidates[kept];
    if (c.agreed > best.agreed || (c.agreed == best.agreed && c.nodes < best.nodes)) kept = i;
  }
  return kept;
}

void print_tuning_table(std::FILE* out, const std::vector<Candidate>& candidates, size_t kept) {
  std::fprintf(out, "Tuning on validation fidelity:\n");
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    std::fprintf(out, "\tmin_sample %d, %s distributions, perturbation %s: %d/%d = %.3f, %d nodes%s\n",
                 c.options.min_sample, c.options.distribution_type == DISTRIBUTIONS_LOCAL ? "local" : "global",
                 c.options.perturbation ? "on" : "off", c.agreed, c.total,
                 static_cast<double>(c.agreed) / static_cast<double>(c.total), c.nodes, i == kept ? " *" : "");
  }
}

}  // namespace

// The given options, then variants that each change one setting. A variant equal to an earlier
// entry is dropped, so options with min_sample 0 give three candidates instead of four.
std::vector<InductionOptions> tuning_candidates(const InductionOptions& options) {
  std::vector<InductionOptions> result{options};
  auto add = [&result](const InductionOptions& candidate) {
    for (const InductionOptions& earlier : result) {
      if (same_sampling_setting(earlier, candidate)) return;
    }
    result.push_back(candidate);
  };
  InductionOptions without_samples = options;
  without_samples.min_sample = 0;
  add(without_samples);
  InductionOptions other_distributions = options;
  other_distributions.distribution_type =
      options.distribution_type == DISTRIBUTIONS_LOCAL ? DISTRIBUTIONS_GLOBAL : DISTRIBUTIONS_LOCAL;
  add(other_distributions);
  InductionOptions other_sampler = options;
  other_sampler.perturbation = !options.perturbation;
  add(other_sampler);
  return result;
}

std::unique_ptr<TreeNode> extract_tuned_tree(const TuningProblem& problem, const InductionOptions& options,
                                             const OracleInForce& oracle, LoadedNetworks& networks,
                                             RandomState& random,
                                             const ParameterReportPrinter& print_report,
                                             const std::string& progress_path, std::FILE* out) {
  // Without validation examples there would be no agreement to compare, and the table's ratio
  // would have nothing to divide by.
  if (problem.validation_set.count == 0) fatal_error("tuning on validation needs validation examples");
  std::vector<Candidate> candidates;
  for (const InductionOptions& candidate_options : tuning_candidates(options)) {
    candidates.emplace_back();
    candidates.back().options = candidate_options;
  }

  // An unwritable progress file is reported before anything is grown.
  std::FILE* progress_file = progress_path.empty() ? nullptr : open_or_exit(progress_path, "w");
  const TuningStart start{problem, options, oracle, networks, random, print_report};
  grow_candidates(start, progress_file != nullptr, candidates);

  // Searching in list order reports the same candidate's error whichever thread failed first. It
  // must precede the choice: after a failure on one thread, later candidates were never run and
  // have no tree.
  for (Candidate& candidate : candidates) {
    if (!candidate.error) continue;
    if (progress_file != nullptr) std::fclose(progress_file);
    std::fwrite(candidate.output.data(), 1, candidate.output.size(), out);
    std::rethrow_exception(candidate.error);
  }

  const size_t kept = kept_candidate(candidates);
  Candidate& chosen = candidates[kept];
  print_tuning_table(out, candidates, kept);
  std::fwrite(chosen.output.data(), 1, chosen.output.size(), out);
  std::fflush(out);
  if (progress_file != nullptr) {
    std::fwrite(chosen.progress.data(), 1, chosen.progress.size(), progress_file);
    close_written(progress_file, progress_path);
  }
  // Reached only when every candidate succeeded, so a failed run leaves the caller's random state,
  // training set and networks as they were.
  random = chosen.random;
  problem.training_set = std::move(chosen.training_set);
  networks = std::move(chosen.networks);
  return std::move(chosen.tree);
}

}  // namespace silvix
