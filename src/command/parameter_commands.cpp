#include "command/parameter_commands.h"

#include <cstdint>

#include "core/error.h"
#include "command/menu.h"
#include "core/random.h"

namespace silvix {

namespace {

// A complaint under the program's name after which the run goes on.
void complain(const RunContext& context, const char* message) {
  report_error(context.program_name, message, false);
}

// Reads a real that must lie in a range; the range tests see the value as
// stored in 32 bits, and a NaN fails them all.
template <typename Accept>
void set_real(RunContext& context, CommandInput& input, float& field, bool fatal,
              const char* unreadable, const char* refused, Accept accept) {
  float value = 0.0f;
  if (!read_real(input, value)) {
    if (fatal) fatal_error(unreadable);
    complain(context, unreadable);
    return;
  }
  if (!accept(value)) {
    if (fatal) fatal_error(refused);
    complain(context, refused);
    return;
  }
  field = value;
}

void set_int_at_least(RunContext& context, CommandInput& input, int32_t& field, int32_t minimum,
                      const char* unreadable, const char* refused) {
  int32_t value = 0;
  if (!read_int(input, value)) {
    complain(context, unreadable);
    return;
  }
  if (value < minimum) {
    complain(context, refused);
    return;
  }
  field = value;
}

// The first token of the rest of the line, or empty when the line has none.
std::string first_token_of_line(CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), false);
  return tokens.empty() ? std::string() : tokens.front();
}

}  // namespace

int match_keyword(const std::string& word, std::initializer_list<const char*> keywords) {
  int position = 0;
  for (const char* keyword : keywords) {
    if (is_prefix_ignoring_case(word, keyword)) return position;
    ++position;
  }
  return -1;
}

void command_set_seed(RunContext& context, CommandInput& input) {
  int64_t value = 0;
  if (!read_long(input, value)) {
    complain(context, "unable to read value for random seed");
    return;
  }
  // The value modulo 2^32 becomes the generator state.
  seed_random(context.random, static_cast<uint32_t>(value));
}

void command_set_distribution_alpha(RunContext& context, CommandInput& input) {
  set_real(context, input, context.options.distribution_alpha, false,
           "unable to read value for distribution_alpha", "distribution_alpha must be in [0, 1]",
           [](float x) { return x >= 0.0f && x <= 1.0f; });
}

void command_set_beam_width(RunContext& context, CommandInput& input) {
  set_int_at_least(context, input, context.options.beam_width, 1,
                   "unable to read value for beam_width", "beam_width must be at least 1");
}

void command_set_min_objects(RunContext& context, CommandInput& input) {
  set_real(context, input, context.options.min_objects, false,
           "unable to read value for min_objects", "min_objects must be at least 0.0",
           [](float x) { return x >= 0.0f; });
}

void command_set_min_estimation_fraction(RunContext& context, CommandInput& input) {
  set_real(context, input, context.options.min_estimation_fraction, true,
           "unable to read value for min_estimation_fraction",
           "min_estimation_fraction must be between 0.0 and 1.0",
           [](float x) { return x >= 0.0f && x <= 1.0f; });
}

void command_set_stop_epsilon(RunContext& context, CommandInput& input) {
  set_real(context, input, context.options.stop_epsilon, true,
           "unable to read value for stop_epsilon", "stop_epsilon must be > 0.0 and < 0.5",
           [](float x) { return x > 0.0f && x < 0.5f; });
}

void command_set_min_sample(RunContext& context, CommandInput& input) {
  set_int_at_least(context, input, context.options.min_sample, 0,
                   "unable to read value for min_sample", "min_sample must be at least 0");
}

void command_set_estimation_method(RunContext& context, CommandInput& input) {
  std::string word;
  if (!read_word(input, word)) {
    complain(context, "unable to read name of estimation method");
    return;
  }
  const int choice = match_keyword(word, {"kernel", "gaussian", "uniform"});
  if (choice < 0) {
    fatal_error(format_message("%s is not a valid estimation method", word.c_str()));
  }
  context.options.estimation_method = choice;
}

void command_set_kernel_width(RunContext& context, CommandInput& input) {
  std::string word;
  if (!read_word(input, word)) {
    complain(context, "unable to read name of kernel_width function");
    return;
  }
  switch (match_keyword(word, {"log", "sqrt"})) {
    case 0:
      context.options.kernel_width = kernel_width_log;
      break;
    case 1:
      context.options.kernel_width = kernel_width_square_root;
      break;
    default:
      fatal_error(format_message("%s is not a valid kernel_width function", word.c_str()));
  }
}

void command_set_distribution_type(RunContext& context, CommandInput& input) {
  const std::string token = first_token_of_line(input);
  if (token.empty()) fatal_error("type not specified in set_distribution_type");
  const int choice = match_keyword(token, {"local", "global"});
  if (choice < 0) {
    fatal_error(format_message("%s is not a valid distribution type", token.c_str()));
  }
  context.options.distribution_type = choice;
}

void command_set_split_method(RunContext& context, CommandInput& input) {
  const std::string token = first_token_of_line(input);
  if (token.empty()) fatal_error("method type not specified in set_split_method");
  static constexpr int32_t kEvaluation[] = {0, 1, 1, 2};
  const int choice = match_keyword(token, {"gain", "gain_ratio", "ratio", "ORT"});
  if (choice < 0) fatal_error(format_message("%s is not a valid split method", token.c_str()));
  context.options.split_evaluation = kEvaluation[choice];
}

void command_set_perturbation(RunContext& context, CommandInput& input) {
  const std::string token = first_token_of_line(input);
  if (token.empty()) fatal_error("perturbation setting not specified");
  const int choice = match_keyword(token, {"off", "on"});
  if (choice < 0) {
    fatal_error(format_message("%s is not a valid perturbation setting", token.c_str()));
  }
  context.options.perturbation = choice;
}

void command_set_perturb_probability(RunContext& context, CommandInput& input) {
  set_real(context, input, context.options.perturb_probability, false,
           "unable to read value for perturb_probability", "perturb_probability must be in [0, 1]",
           [](float x) { return x >= 0.0f && x <= 1.0f; });
}

void command_set_tuning(RunContext& context, CommandInput& input) {
  const std::string token = first_token_of_line(input);
  if (token.empty()) fatal_error("tuning method not specified");
  const int choice = match_keyword(token, {"none", "validation"});
  if (choice < 0) fatal_error(format_message("%s is not a valid tuning method", token.c_str()));
  context.options.tuning = choice;
}

void command_set_worker_threads(RunContext& context, CommandInput& input) {
  set_int_at_least(context, input, context.options.worker_threads, 0,
                   "unable to read value for worker_threads", "worker_threads must be at least 0");
}

}  // namespace silvix
