// The attribute_distributions command.
#include "command/distribution_commands.h"

#include "core/error.h"
#include "sampling/distributions.h"
#include "sampling/sampling_report.h"

namespace silvix {

// Works out the distributions from the weighted training examples, then prints them from the
// attributes, so the calculation has to come first.
void command_attribute_distributions(RunContext& context, CommandInput&) {
  if (context.training_set.count == 0) fatal_error("attribute_distributions called before training examples loaded");
  // Loading the training examples gives each one a starting weight of 1.0.
  determine_attribute_distributions(context.attributes, context.training_set, context.training_weights);
  print_attribute_distributions(context.out, context.attributes, context.options.estimation_method);
}

}  // namespace silvix
