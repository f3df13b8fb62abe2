/*
 * Checks that events told to a recorder and replayed later into a text observer print what the
 * same events print when told directly. One test destroys and alters the records behind a stray
 * sample before the replay, so the recorder has to own copies of all it was given. The other sends
 * one sequence of events down both paths and compares the two texts with each other and with the
 * expected lines.
 */
#include "growth/recording_observer.h"

#include <gtest/gtest.h>

#include <memory>

#include "search/split_fixtures.h"
#include "support/captured_output.h"
#include "growth/trace_report.h"
#include "tree/constraints.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::make_attributes;
using testing::make_example;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::value_condition;
using testing::value_split;

// A stray sample's diagnostic, as the console prints it, from records that
// are gone by the time the recorder replays it.
TEST(RecordingObserver, ReplaysAStraySampleAfterItsRecordsAreGone) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  RecordingObserver recorder;
  std::string direct;
  {
    auto high = real_split(attributes, 0, 0.5f);
    auto colour = value_split(attributes, 1, 2);
    auto either = mofn_split(attributes, 1, {real_condition(0, 0.25f, true), value_condition(1, 0)});
    // The table is filled from the same splits that the stray sample points to, so the recorder
    // has to copy splits, constraints and example together.
    ConstraintTable constraints = new_constraint_table(attributes.count);
    push_constraint(*high, 1, constraints);
    push_constraint(*either, 0, constraints);
    Example example = make_example(attributes, {0.2, 1, 0});
    // The sample only refers to the records of this block through references and raw pointers, so
    // it must not be used after the block ends.
    const StraySample stray{attributes, constraints, example,
                            {{high.get(), 0}},
                            {{high.get(), 1}, {colour.get(), 0}, {either.get(), 1}},
                            true};
    CapturedOutput output;
    // The reference text is printed while the records are alive and still hold their first values.
    print_stray_sample(output.file(), stray);
    direct = output.text();
    recorder.stray_sample(stray);
    // The recorder's copies must not follow later changes either.
    high->threshold = 9.0f;
    // Threshold and value change after the recording but before the replay, so a recorder that
    // kept references would print 9.0 and 7.0 in place of 0.5 and 0.2.
    example.values[0].real = 7.0f;
  }
  CapturedOutput replayed;
  TextObserver text(replayed.file());
  recorder.replay(text);
  EXPECT_EQ(replayed.text(), direct);
  // Equal texts could both be empty, so these two searches make sure that the trace and the
  // example were really printed. The example shows two values, as the third attribute's is not
  // listed.
  EXPECT_NE(direct.find("\nBRANCH TRACE:\na0 <= 0.500000\n"), std::string::npos);
  EXPECT_NE(direct.find("\nEXAMPLE:\n0.200000 v1 \n\n"), std::string::npos);
}

// Every kind of event comes back in the order it was told.
TEST(RecordingObserver, ReplaysEveryEventInOrder) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  InductionOptions options;
  CapturedOutput direct_output;
  CapturedOutput replayed_output;
  TextObserver direct(direct_output.file());
  RecordingObserver recorder;
  // The casts give both pointers one type, without which the braced list has no type to loop over.
  for (ExtractionObserver* observer : {static_cast<ExtractionObserver*>(&direct),
                                       static_cast<ExtractionObserver*>(&recorder)}) {
    // The insertion passes a double and the removal a float. A recorder that narrowed the first
    // would replay 0.002 where 0.003 is expected.
    observer->queue_insertion(0.0025);
    observer->queue_removal(0.0025f);
    observer->backfit_improvement(real_condition(0, 1.5f, true));
    observer->backfit_improvement(value_condition(1, 1));
    observer->patience_stop(0.5, 0.75);
    // The middle flag is false and adds no line, so only the patience and the empty queue are
    // listed.
    observer->stopping_criteria({true, false, true});
    observer->best_tree_size(3);
    observer->tree_size(false, {2, 3, 5});
    observer->tree_size(true, {1, 2, 3});
    // The first measure reads 9 agreed of 10, 3 nodes, kept, and prints as "9/10 = 0.900, 3 nodes
    // *"; the star appears only where the last field is true.
    observer->tuning_table({{"min_sample 100, local distributions", {9, 10, 3, true}, {8, 10, 1, false}},
                            {"min_sample 0, global distributions", {8, 10, 1, false}, {8, 10, 1, false}}});
  }
  {
    TextObserver replay(replayed_output.file());
    recorder.replay(replay);
  }
  const std::string text = direct_output.text();
  EXPECT_EQ(replayed_output.text(), text);
  EXPECT_EQ(text,
            "INSERTING NODE WITH PRIORITY 0.003 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.002 FROM QUEUE\n\n"
            "IMPROVED SPLIT IN BACKFIT by deleting attr=0, val=1.500000\n"
            "IMPROVED SPLIT IN BACKFIT by deleting attr=1, val=1\n"
            "Stopping patience reached: last fidelity = 0.500000, this fidelity = 0.750000\n"
            "\nSTOPPING CRITERIA MET:\n\tpatience reached\n\tqueue empty\n"
            "BEST TREE HAS 3 NODES\n"
            "\nBEFORE SIMPLIFICATION:\n\tTree has 2 internal nodes, 3 leaves, and 5 values\n"
            "AFTER SIMPLIFICATION:\n\tTree has 1 internal nodes, 2 leaves, and 3 values\n"
            "Tuning on validation fidelity:\n"
            "\tmin_sample 100, local distributions: 9/10 = 0.900, 3 nodes *; best size 8/10 = 0.800, 1 nodes\n"
            "\tmin_sample 0, global distributions: 8/10 = 0.800, 1 nodes; best size 8/10 = 0.800, 1 nodes\n");
}

}  // namespace
}  // namespace silvix
