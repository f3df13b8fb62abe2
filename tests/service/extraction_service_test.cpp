// The extraction service: the oracle it chooses, and the records it returns
// beside what it tells the observer.
#include "service/extraction_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "data/attribute_file.h"
#include "data/examples_file.h"
#include "network/evaluation.h"
#include "network/loader.h"
#include "network/unit_functions.h"
#include "service/oracle_choice.h"
#include "growth/trace_report.h"
#include "service/tree_bytes.h"
#include "support/captured_output.h"
#include "support/fatal.h"
#include "tree/printing.h"

namespace silvix {
namespace {

using testing::fatal_message;

// The iris example: its problem and its network.
struct Iris {
  // The attributes load first because both example loads take them, and the weights are sized from
  // the count the training load leaves. The activation functions are applied by unit group, so the
  // network has to be read before them.
  Iris() {
    const std::filesystem::path folder = std::filesystem::path(SILVIX_SOURCE_DIR) / "examples" / "iris";
    load_attributes((folder / "iris.attr").string(), attributes);
    load_examples({(folder / "iris.train").string()}, attributes, training_set);
    load_examples({(folder / "iris.valid").string()}, attributes, validation_set);
    weights.assign(static_cast<size_t>(training_set.count), 1.0f);
    read_network_files((folder / "iris").string(), networks.network);
    const std::string hidden = "hidden";
    const std::string output = "output";
    apply_activation_function(networks, "tanh", &hidden);
    apply_activation_function(networks, "linear", &output);
    select_classification_function(networks.network, "one_of_N");
    user.tree_size_limit = 4;
    user.min_sample = 100;
    // Two Iris objects start with the same random state. The comparison of runs grown apart with
    // the extraction grown whole depends on this.
    seed_random(random, 100);
  }

  // The braces fill the request by position. Neighbouring members such as validation_set and
  // test_set share a type, so swapping them would still compile. The tests change user and the
  // example sets before calling this.
  ExtractionRequest request(const OracleInForce& handed) {
    return {attributes, training_set, weights, validation_set, test_set, user, ExtractionKind::silvix,
            handed, networks, random};
  }

  AttributeSet attributes;
  ExampleSet training_set;
  ExampleSet validation_set;
  // No load fills this set, so it stays as default construction leaves it.
  ExampleSet test_set;
  std::vector<float> weights;
  LoadedNetworks networks;
  InductionOptions user;
  RandomState random;
};

// Keeps what a front end would print: the settings reported and the table told.
struct Watcher : ExtractionObserver {
  // Assignment replaces the earlier rows, so told holds the last table announced.
  void tuning_table(const std::vector<TuningRow>& rows) override { told = rows; }
  std::vector<TuningRow> told;
};

// With nothing handed over, the choice falls to the network, which offers a fork and is not marked
// as shared. With a handed label the result has no fork, so nothing of the network's oracle is
// mixed into it. The fatal error needs both to be absent: an empty handed oracle and no loaded
// network.
TEST(OracleChoiceTest, AHandedOverOracleWinsAndOnlyTheNetworkForks) {
  Iris iris;
  OracleInForce handed;
  EXPECT_FALSE(choose_oracle(handed, iris.networks).label_shared);
  EXPECT_TRUE(choose_oracle(handed, iris.networks).fork);
  handed.label = [](const Example&, const AttributeSet&) { return 2; };
  handed.label_shared = true;
  const OracleInForce chosen = choose_oracle(handed, iris.networks);
  EXPECT_TRUE(chosen.label_shared);
  EXPECT_FALSE(chosen.fork);
  EXPECT_EQ(chosen.label(iris.training_set.examples[0], iris.attributes), 2);
  LoadedNetworks none;
  EXPECT_EQ(fatal_message([&] { choose_oracle(OracleInForce{}, none); }),
            "tried to use an oracle when no network loaded");
}

// The fork must give the same label as a direct pass through the network for each training
// example. The rest of the test follows the activations: labelling with the fork leaves the
// network's units alone until keep_state is called.
TEST(OracleChoiceTest, ANetworksForkLabelsAsItDoesAndKeepsItsStateOnlyWhenAsked) {
  Iris iris;
  const OracleInForce oracle = choose_oracle(OracleInForce{}, iris.networks);
  const OracleInForce fork = oracle.fork();
  ASSERT_TRUE(fork.keep_state);
  for (const Example& example : iris.training_set.examples) {
    EXPECT_EQ(fork.label(example, iris.attributes), network_oracle(iris.networks.network, example, iris.attributes));
  }
  // The fork writes into units of its own; kept, they become the network's.
  fork.label(iris.training_set.examples.front(), iris.attributes);
  // The fork last saw the first example and the network now sees the last one, so the two sets of
  // units hold different passes.
  oracle.label(iris.training_set.examples.back(), iris.attributes);
  // This must be read after the network's own pass and before keep_state, which overwrites it. The
  // final check relies on the two examples giving the last unit different activations.
  const float last_pass = iris.networks.network.units.back().activation;
  fork.keep_state();
  EXPECT_NE(iris.networks.network.units.back().activation, last_pass);
}

// The returned table must match the one told to the observer row by row, and the settings callback
// must run once although several candidates are grown.
TEST(ExtractionServiceTest, ATunedExtractionReturnsTheTableItTold) {
  Iris iris;
  iris.user.tuning = TUNING_VALIDATION;
  Watcher watcher;
  std::vector<InductionOptions> reported;
  const ExtractionRecords records =
      extract(iris.request(OracleInForce{}), watcher, [&](const InductionOptions& run) { reported.push_back(run); });
  ASSERT_TRUE(records.grown.tree);
  // One row for each setting. A row carries two results, full and best_size, so the table
  // describes twelve candidates.
  ASSERT_EQ(records.tuning.size(), 6u);
  ASSERT_EQ(watcher.told.size(), records.tuning.size());
  int kept = 0;
  for (size_t i = 0; i < records.tuning.size(); ++i) {
    const TuningRow& row = records.tuning[i];
    EXPECT_EQ(row.setting, watcher.told[i].setting);
    EXPECT_EQ(row.full.total, iris.validation_set.count);
    // The flags are added up as 0 or 1 over both results of each row, so the total of 1 checked
    // below means a single candidate wins in the whole table.
    kept += row.full.kept + row.best_size.kept;
    // The settings are the candidate's own, the extraction's overrides made.
    EXPECT_TRUE(row.settings.use_oracle && row.settings.do_sampling);
    EXPECT_EQ(row.settings.tree_size_limit, 4);
  }
  EXPECT_EQ(kept, 1);
  // The fixed positions matter here: row 1 replaces the user's minimum sample of 100 with 0, row 2
  // switches to global distributions, and row 5 sets the perturbation probability.
  EXPECT_EQ(records.tuning[1].settings.min_sample, 0);
  EXPECT_EQ(records.tuning[2].settings.distribution_type, DISTRIBUTIONS_GLOBAL);
  EXPECT_FLOAT_EQ(records.tuning[5].settings.perturb_probability, 0.6f);
  // The kept candidate's settings open its output; the user's are unchanged.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(iris.user.expansion_method, EXPANSION_DEPTH_FIRST);
  EXPECT_GT(records.grown.sizes.after_simplification.leaves, 0);
}

TEST(ExtractionServiceTest, APlainExtractionReportsItsSettingsAndWhyItStopped) {
  Iris iris;
  ExtractionObserver quiet;
  std::vector<InductionOptions> reported;
  const ExtractionRecords records =
      extract(iris.request(OracleInForce{}), quiet, [&](const InductionOptions& run) { reported.push_back(run); });
  ASSERT_EQ(reported.size(), 1u);
  // The user's options start as depth first, so best first here shows that the callback receives
  // the extraction's settings and not the user's.
  EXPECT_EQ(reported[0].expansion_method, EXPANSION_BEST_FIRST);
  EXPECT_TRUE(records.tuning.empty());
  EXPECT_TRUE(records.grown.stop.size_limit || records.grown.stop.queue_empty);
  // The recorded leaf count is checked against a fresh count of the returned tree, so the sizes
  // must describe the tree as it is after simplification.
  EXPECT_EQ(records.grown.sizes.after_simplification.leaves,
            count_tree(records.grown.tree.get()).leaves);
}

// The first case lacks training examples and does not tune. The second keeps them but tunes
// without validation examples. fatal_message returns an empty string when nothing is raised, so a
// check that fails to fire also fails the comparison.
TEST(ExtractionServiceTest, MissingExamplesAreReportedBeforeAnythingIsGrown) {
  struct Case {
    bool training;
    bool tuned;
    const char* message;
  };
  const Case cases[] = {
      {false, false, "SILVIX called before training examples loaded"},
      {true, true, "tuning on validation needs validation examples"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case, because the case empties some of its sets.
    Iris iris;
    if (!c.training) iris.training_set = ExampleSet{};
    iris.validation_set = ExampleSet{};
    if (c.tuned) iris.user.tuning = TUNING_VALIDATION;
    ExtractionObserver quiet;
    EXPECT_EQ(fatal_message([&] { extract(iris.request(OracleInForce{}), quiet, [](const InductionOptions&) {}); }),
              c.message);
  }
}

// A tuned extraction's runs grown apart (each group on a request of its own,
// as another process would, its trees handed over as bytes) and chosen here
// keep the tree, the table and the text of the extraction grown in one piece.
TEST(ExtractionServiceTest, TuningRunsGrownApartKeepWhatTheTunedExtractionKeeps) {
  using testing::CapturedOutput;
  Iris whole;
  whole.user.tuning = TUNING_VALIDATION;
  CapturedOutput whole_text;
  TextObserver whole_observer(whole_text.file());
  const ExtractionRecords records =
      extract(whole.request(OracleInForce{}), whole_observer, parameter_report(whole_text.file(), ExtractionKind::silvix));

  Iris here;
  here.user.tuning = TUNING_VALIDATION;
  ExtractionObserver quiet;
  // Named so that it lives as long as the request, which is used until the end of the test; a
  // temporary would be gone after the statement.
  const OracleInForce loaded;
  const ExtractionRequest request = here.request(loaded);
  const TuningPlan plan = plan_tuning(request, quiet);
  // Six settings with two runs each. Runs 2k and 2k + 1 are twins, so runs 4 and 5 belong to the
  // third setting.
  ASSERT_EQ(plan.runs.size(), 12u);
  // Each setting with its twin, grown as one.
  ASSERT_EQ(tuning_units(plan.runs).size(), 6u);
  // Groups as workers grow them: the even runs and the odd ones (each run
  // grown alone), and two groups of three settings with their twins.
  const std::vector<std::vector<size_t>> groupings[] = {{{0, 2, 4, 6, 8, 10}, {1, 3, 5, 7, 9, 11}},
                                                        {{0, 1, 4, 5, 8, 9}, {2, 3, 6, 7, 10, 11}}};
  for (const std::vector<std::vector<size_t>>& groups : groupings) {
    // These two are indexed by run number, while results, outputs and observers are indexed by
    // position in the group. indexes[k] translates: in the group {2, 3, 6, 7, 10, 11}, position 2
    // is run 6.
    std::vector<GrownTree> grown(plan.runs.size());
    std::vector<std::string> texts(plan.runs.size());
    for (const std::vector<size_t>& indexes : groups) {
      // A new fixture brings a newly seeded random state, so a group cannot depend on what an
      // earlier group drew.
      Iris apart;
      apart.user.tuning = TUNING_VALIDATION;
      // Held through pointers because a CapturedOutput cannot be copied or moved, and because the
      // observers' addresses must survive the growth of the vector: watching keeps raw pointers to
      // them.
      std::vector<std::unique_ptr<CapturedOutput>> outputs;
      std::vector<std::unique_ptr<TextObserver>> observers;
      std::vector<ExtractionObserver*> watching;
      for (size_t k = 0; k < indexes.size(); ++k) {
        outputs.push_back(std::make_unique<CapturedOutput>());
        observers.push_back(std::make_unique<TextObserver>(outputs.back()->file()));
        watching.push_back(observers.back().get());
      }
      std::vector<TuningRunResult> results =
          extract_tuning_runs(apart.request(OracleInForce{}), indexes, watching,
                              [&](size_t k) { return parameter_report(outputs[k]->file(), ExtractionKind::silvix); });
      ASSERT_EQ(results.size(), indexes.size());
      for (size_t k = 0; k < indexes.size(); ++k) {
        // Checked before the tree is dereferenced; the assertion leaves the test when a run
        // failed.
        ASSERT_FALSE(results[k].error);
        grown[indexes[k]].tree = tree_from_bytes(tree_bytes(*results[k].grown.tree), "a run");
        // The view is worked out again from this side's request and plan, since only the tree
        // travels as bytes.
        grown[indexes[k]].view = tuning_run_view(request, plan.runs[indexes[k]]);
        texts[indexes[k]] = outputs[k]->text();
      }
    }
    // Pointers into grown, which must not be resized from here on.
    std::vector<const GrownTree*> trees;
    for (const GrownTree& tree : grown) trees.push_back(&tree);
    CapturedOutput table_text;
    TextObserver table_observer(table_text.file());
    const TuningChoice choice = choose_tuning_run(request, plan, trees, table_observer);

    // choice.kept is a run number, not a table row, so it can index both grown and texts.
    EXPECT_EQ(tree_bytes(*grown[choice.kept].tree), tree_bytes(*records.grown.tree));
    ASSERT_EQ(choice.table.size(), records.tuning.size());
    for (size_t i = 0; i < choice.table.size(); ++i) {
      EXPECT_EQ(choice.table[i].setting, records.tuning[i].setting);
      EXPECT_EQ(choice.table[i].full.agreed, records.tuning[i].full.agreed);
      EXPECT_EQ(choice.table[i].best_size.score, records.tuning[i].best_size.score);
      EXPECT_EQ(choice.table[i].full.kept, records.tuning[i].full.kept);
      EXPECT_EQ(choice.table[i].best_size.kept, records.tuning[i].best_size.kept);
    }
    // The whole extraction prints the table first and then the kept run's output. The text of the
    // other runs does not appear in it.
    EXPECT_EQ(table_text.text() + texts[choice.kept], whole_text.text());
  }
}

TEST(TreeBytesTest, ATreeReadsBackExactlyAndBrokenBytesAreRefused) {
  Iris iris;
  ExtractionObserver quiet;
  const ExtractionRecords records =
      extract(iris.request(OracleInForce{}), quiet, [](const InductionOptions&) {});
  const std::string bytes = tree_bytes(*records.grown.tree);
  const std::unique_ptr<TreeNode> again = tree_from_bytes(bytes, "a run");
  EXPECT_EQ(tree_bytes(*again), bytes);
  const std::string listing = testing::capture([&](std::FILE* out) {
    print_subtree(out, records.grown.tree.get(), iris.attributes, 0);
  });
  EXPECT_EQ(testing::capture([&](std::FILE* out) { print_subtree(out, again.get(), iris.attributes, 0); }), listing);
  // Empty, one byte short, one byte too long, and the first four bytes replaced. The last one
  // keeps the right length, so a length check alone would not refuse it.
  for (const std::string& broken : {std::string(), bytes.substr(0, bytes.size() - 1), bytes + "x",
                                    "XXXX" + bytes.substr(4)}) {
    EXPECT_EQ(fatal_message([&] { tree_from_bytes(broken, "a run"); }), "a run: not a tree's bytes");
  }
}

}  // namespace
}  // namespace silvix
