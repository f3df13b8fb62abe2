// The tree extraction commands and the tree report commands.
#pragma once

#include <string>
#include <vector>

#include "command/run_context.h"
#include "core/options.h"

namespace silvix {

// The four extraction commands.
enum class ExtractionKind { silvix, disjunctive, conjunctive, lo_mofn };

// What the extraction command of that kind does with `progress_path` on its
// line, for programs that fill the context themselves: the current tree is
// then the new tree and the user's settings are as before.
void extract_current_tree(RunContext& context, ExtractionKind kind, const std::string& progress_path);

// What distinguishes the four extraction commands.
struct ExtractionVariant {
  // Greedy (single-attribute tests) or beam (m-of-n tests).
  SplitSearch split_search = SEARCH_BEAM;
  // The m-of-n operators; empty keeps the user's table.
  std::vector<MofNOperatorKind> operators;
  const char* report_title = "";
  const char* no_training_message = "";
};

// The settings of one extraction: the user's, grown best-first with sampling,
// the oracle and the purity test, with the variant's search and operators.
InductionOptions extraction_settings(const InductionOptions& user, const ExtractionVariant& variant);

void command_silvix(RunContext& context, CommandInput& input);
void command_disjunctive_silvix(RunContext& context, CommandInput& input);
void command_conjunctive_silvix(RunContext& context, CommandInput& input);
void command_lo_mofn(RunContext& context, CommandInput& input);
void command_print_tree(RunContext& context, CommandInput& input);
void command_draw_tree(RunContext& context, CommandInput& input);
void command_test_correctness(RunContext& context, CommandInput& input);
void command_test_fidelity(RunContext& context, CommandInput& input);
// "save tree PATH" (the current tree as JSON), "save rules PATH" (as rules)
// and "get tree PATH" (a saved tree becomes the current tree; it must test
// the loaded attributes).
void command_save_tree(RunContext& context, CommandInput& input);
void command_save_rules(RunContext& context, CommandInput& input);
void command_get_tree(RunContext& context, CommandInput& input);

}  // namespace silvix
