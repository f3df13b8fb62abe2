// Extraction tuned on validation data.
//
// With `tuning` set to validation, an extraction command grows trees for a
// grid of settings (the options as they stand; the same with min_sample 0;
// with local and global distributions swapped; with perturbation switched;
// with missing values as values, alone and with the perturbing sampler and
// min_objects 0, when the training examples have missing nominal or boolean
// values; with the perturbing sampler and min_objects 0; with the perturbing
// sampler and perturb_probability 0.6; a setting equal to an earlier one is
// skipped). Each setting is run twice, as it stands and cut back to its
// best size on the smoothed validation curve (validation_stop), unless it
// already cuts back; the two runs grow the same tree, so it is grown once,
// by the cut-back run, whose tree before its cut is the other run's. Of all these runs it keeps the tree that the choice rule
// prefers: the first run (the options as they stand) unless another run
// agrees with the oracle more often by more than the noise of the
// comparison, measured on the validation examples and on examples drawn near
// them (copies of each validation example with some values taken from
// training examples or drawn by the perturbing sampler), which the oracle
// labels once for all runs.
//
// Every candidate starts from the command's random state, oracle state and
// training set, each copied (an oracle whose label may not be shared is
// forked for it), so its tree is exactly the tree that a plain extraction
// with its options and the same seed gives; candidates therefore
// share nothing that they write and are grown in parallel on the oracle's
// threads, which their own parallel work shares, so that the whole stays
// within `worker_threads`; without threads they are grown in order. On a
// block form that must be called one block at a time (a model in another
// runtime), the candidates grow side by side whatever the threads, at most
// `worker_threads` of them computing at once, and their waiting blocks are
// labelled together, a call per round (see sampling/coalesced_labels.h). Each
// candidate's events and progress rows are held in memory. Afterwards the
// observer is told of the candidate table, the kept candidate's parameter
// report is printed and its events are replayed on the observer as a plain
// run tells them, its progress table is written, and its random state, its
// relabelled training set and its oracle state are handed back, as if only
// that run had been made.
//
// The caller supplies the problem, the oracle, the options with its own
// overrides made, and the printer of the parameter report that opens the kept
// (or failed) candidate's output.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "growth/driver.h"
#include "growth/missing_values.h"
#include "growth/observer.h"
#include "growth/recording_observer.h"
#include "tree/model.h"

namespace silvix {

// The problem of a tuned extraction. The training set is relabelled by the
// kept candidate's oracle, as a plain extraction relabels it; the rest is read.
using TuningProblem = ExtractionProblem;

// Prints the parameter report of one candidate, with the candidate's options.
using ParameterReportPrinter = std::function<void(const InductionOptions& options)>;

// The grid's settings in candidate order, duplicates skipped.
std::vector<InductionOptions> tuning_candidates(const InductionOptions& options, bool missing_discrete_values);

// What the choice rule sees of a candidate run.
struct TuningScore {
  // Validation examples on which the tree agrees with the oracle, of `total`.
  int32_t agreed = 0;
  int32_t total = 0;
  // Internal nodes and leaves of the tree.
  int32_t nodes = 0;
  // The run was cut back to its best validation size.
  bool cut_back = false;
  // Per validation example, and per example drawn near them: 1 where the
  // tree agrees with the oracle.
  std::vector<uint8_t> validation_hits;
  std::vector<uint8_t> near_hits;
  // Copies of each validation example in each kind of near example.
  int32_t near_copies = 20;
};

// How much of the lead of a run cut back to its best validation size is
// owed to picking that size on the same examples: one standard error of its
// agreement count, sqrt(agreed * (total - agreed) / total), and at least one
// example; 0 for a run grown as it stands.
double cut_back_allowance(const TuningScore& score);

// What the choice rule ranks a run by: a cautious estimate of how much more
// often than the first run (the options as they stand) it agrees with the
// oracle. Compared on the same examples, runs differ only where one of them
// agrees and the other does not, so the noise of a small validation set
// largely cancels. The gain is the share of validation examples the run wins
// over the first less the share it loses, less its cut_back_allowance, and
// the same on the near examples, weighed equally; its standard error counts
// the examples the two runs differ on, the near_copies copies of one
// validation example of one kind as one. The score is the gain less half that
// error, and less 0.0002 for each node the run has beyond the first run's
// (a larger tree must gain 1 point per 50 nodes more); 0 for the first run
// itself.
double tuning_score(const TuningScore& score, const TuningScore& base);

// The index of the kept run: the highest tuning_score against the first run;
// ties go to fewer nodes, then to the earlier run.
size_t choose_candidate(const std::vector<TuningScore>& scores);

// The kept tree of a tuned extraction and the candidate table it was kept by.
struct TunedTree {
  GrownTree grown;
  std::vector<TuningRow> table;
};

// Grows the candidates of `options` (the command's overrides made) and returns
// the kept tree, with its view when it reads missing values as values, and the
// candidate table; the table and the kept candidate's events go to the
// observer, its progress table to the file `progress_path` (empty: none). A
// failed candidate's report and events are told before its error ends the
// run. `oracle` serves every candidate when its label may be shared; else
// each candidate labels with its own fork of it (the block form and pass
// counts serve every candidate), and the kept candidate's fork keeps its state;
// an oracle that can be neither shared nor forked grows the candidates one
// after another. Afterwards `random` is the kept run's. Needs validation
// examples.
TunedTree extract_tuned_tree(const TuningProblem& problem, const InductionOptions& options,
                             const OracleInForce& oracle, RandomState& random,
                             const ParameterReportPrinter& print_report, const std::string& progress_path,
                             ExtractionObserver& observer);

// The pieces of a tuned extraction, which extract_tuned_tree puts together
// and which let its runs grow elsewhere (each run a task of its own, in
// another process or on another machine) and be chosen among here by the same
// rule.

// One run of the grid: a setting of tuning_candidates as it stands, or cut
// back to its best size on the smoothed validation curve.
struct TuningRun {
  InductionOptions options;
  bool cut_back = false;
};

// The runs in order: each setting, followed by its cut-back twin unless the
// setting cuts back already.
std::vector<TuningRun> tuning_runs(const TuningProblem& problem, const InductionOptions& options);

// The runs (their indexes) that grow as one: a setting's run as it stands
// with its cut-back twin after it, which grows the same tree and only cuts
// it back, or a run alone. Runs grown elsewhere keep a unit together, so that
// its tree is grown once.
std::vector<std::vector<size_t>> tuning_units(const std::vector<TuningRun>& runs);

// What every run is scored on: the validation examples and the examples drawn
// near them (with random states of their own, from `random`, and the
// sampling settings of `options`), labelled by the oracle in one block each
// when it has a block form. Without an oracle they stay unlabelled (every
// run then fails, as a plain run fails).
struct TuningExamples {
  ExampleSet validation;
  ExampleSet near;
};
TuningExamples tuning_examples(const TuningProblem& problem, const InductionOptions& options,
                               const OracleInForce& oracle, const RandomState& random);

// Runs grown as a tuned extraction grows its runs, from the training set, the
// oracle and the random state handed in (each copied): side by side on the
// oracle's threads, a setting with its cut-back twin as one, their blocks
// labelled together (a call per round) when the oracle's block form must be
// called one block at a time. Each run's tree is the one a plain extraction
// with its options and that random state gives. Its events are recorded (the
// recorder answers `wants_progress`, and asks `watcher` whether to stop); a
// failure is kept with the events told before it (a run after a failure may
// be left ungrown, without tree or error, when the runs grow one at a time).
struct GrownRun {
  GrownTree grown;
  RandomState random;
  ExampleSet training_set;
  std::unique_ptr<RecordingObserver> events;
  std::exception_ptr error;
};
std::vector<GrownRun> grow_tuning_runs(const TuningProblem& problem, const std::vector<TuningRun>& runs,
                                       const OracleInForce& oracle, const RandomState& random,
                                       bool wants_progress, ExtractionObserver* watcher);

// The choice among the runs' trees (one per run, in order, each with its
// view): the index of the kept run and the candidate table, each tree scored
// on the examples.
struct TuningChoice {
  size_t kept = 0;
  std::vector<TuningRow> table;
};
TuningChoice choose_tuning_run(const TuningProblem& problem, const InductionOptions& options,
                               const std::vector<TuningRun>& runs, const std::vector<const GrownTree*>& trees,
                               const TuningExamples& examples);

}  // namespace silvix
