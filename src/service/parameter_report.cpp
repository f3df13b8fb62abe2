/*
 * Prints a settings report by walking the settings table, so a new table row with a report label
 * appears without a change here. Each row picks its printer by kind and reads its value from the
 * options through a member pointer or setting_code.
 */
#include "service/parameter_report.h"

#include "core/settings.h"
#include "growth/expansion.h"

namespace silvix {

namespace {

void print_word(std::FILE* out, const char* label, const char* value) {
  // Labels are padded to 40 columns so that the colons line up; a longer label is printed whole
  // and pushes its colon right.
  std::fprintf(out, "\t%-40s: %s\n", label, value);
}

void print_integer(std::FILE* out, const char* label, int32_t value) {
  std::fprintf(out, "\t%-40s: %d\n", label, value);
}

void print_real(std::FILE* out, const char* label, float value) {
  std::fprintf(out, "\t%-40s: %f\n", label, static_cast<double>(value));
}

// The report's name of a choice's value, "unknown" outside the list.
const char* choice_name(const Setting& setting, int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(setting.value_names.size())) return "unknown";
  return setting.value_names[static_cast<size_t>(code)];
}

void print_setting(std::FILE* out, const Setting& setting, const InductionOptions& options) {
  switch (setting.kind) {
    case SETTING_INT:
      print_integer(out, setting.report_label, options.*setting.int_field);
      break;
    case SETTING_REAL:
      print_real(out, setting.report_label, options.*setting.real_field);
      break;
    case SETTING_CHOICE: {
      const int32_t code = setting_code(setting, options);
      // Code 0 may have a label of its own; without one the row keeps its usual label.
      const char* label =
          code == 0 && setting.report_label_when_off != nullptr ? setting.report_label_when_off : setting.report_label;
      print_word(out, label, choice_name(setting, code));
      break;
    }
  }
}

}  // namespace

void print_parameters(std::FILE* out, const char* title, const InductionOptions& options) {
  std::fprintf(out, "%s:\n", title);
  for (const Setting& setting : settings_table()) {
    // The label is tested first, so a row without one is skipped before its condition is called. A
    // null condition means the row is always reported.
    if (setting.report_label == nullptr) continue;
    if (setting.reported != nullptr && !setting.reported(options)) continue;
    print_setting(out, setting, options);
  }
  if (options.do_sampling && options.stop_test && purity_case_count_capped(options)) {
    print_integer(out, "purity test sample cap", kPurityCaseLimit);
  }
  std::fprintf(out, "\n");
}

}  // namespace silvix
