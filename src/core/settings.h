// The settings table: one row per field of the options record that a user sets
// or that the parameter report shows.
//
// A row says everything about its setting once: its name, its field and type,
// its default, how its argument is read and checked, what a value that cannot
// be read or is refused does, its line in the parameter report, and whether
// each extraction command sets it for its variant instead of taking the user's
// value. The set and show menus, the registered variables, the parameter
// report, the defaults of a new InductionOptions and the list of settings in
// the program's help are all built from the table.
//
// The rows stand in the order of the parameter report; the variables among
// them are registered in row order (the most recently registered wins an
// abbreviation that fits several variables, so a new variable goes after the
// last one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"

namespace silvix {

// The widest beam of the m-of-n search: far more tests than a search ever
// needs to keep, and a bound on what a few bytes of settings can make it cost.
inline constexpr int32_t kMostBeamWidth = 1000;

enum SettingKind : int32_t {
  // A 32-bit signed integer field, read as "%d".
  SETTING_INT,
  // A 32-bit real field, read as "%f".
  SETTING_REAL,
  // An enumeration or bool field, set by keyword.
  SETTING_CHOICE,
};

enum SettingAccess : int32_t {
  // A command of the set menu that checks its argument.
  SETTING_COMMAND,
  // A registered variable: set through the set menu, shown through the show
  // menu and "echo"; no range applies.
  SETTING_VARIABLE,
  // Set by each extraction command for its variant; only reported.
  SETTING_EXTRACTION,
};

// How a command takes its argument: the next word (line ends skipped), or the
// first token of the rest of the line.
enum ArgumentStyle : int32_t {
  ARGUMENT_BY_WORD,
  ARGUMENT_BY_LINE,
};

// A keyword of a choice and the code it selects.
struct SettingKeyword {
  const char* word;
  int32_t code;
};

struct Setting {
  // The command or variable name; for extraction fields, the field's name.
  const char* name;
  SettingKind kind;
  SettingAccess access;
  // The field: int_field for SETTING_INT, real_field for SETTING_REAL, and
  // for SETTING_CHOICE the code of the field's value and its store.
  int32_t InductionOptions::*int_field = nullptr;
  float InductionOptions::*real_field = nullptr;
  int32_t (*get_code)(const InductionOptions&) = nullptr;
  void (*set_code)(InductionOptions&, int32_t) = nullptr;
  // The default: the integer or the choice's code, or the real.
  int32_t default_code = 0;
  float default_real = 0.0f;

  // Commands only: the argument and its check.
  ArgumentStyle style = ARGUMENT_BY_WORD;
  // Choices: tried in this order, a word selecting the first it abbreviates.
  std::vector<SettingKeyword> keywords = {};
  // Numbers: the accepted range, seen on the value as stored (a NaN fails);
  // none accepts every value.
  bool (*accepts)(double value) = nullptr;
  // The complaint when no argument can be read, and when it is refused (for a
  // choice it holds one %s, the word). Each is fatal or lets the run go on.
  const char* unreadable = nullptr;
  bool unreadable_fatal = false;
  const char* refused = nullptr;
  bool refused_fatal = false;
  // Numbers: the largest value accepted, when there is one, and the
  // complaint for a larger value (fatal or not as `refused` is).
  bool (*within_bound)(double value) = nullptr;
  const char* beyond_bound = nullptr;

  // The parameter report: the label (none: never reported), the label used
  // instead while a choice is at code 0 (none: the same), the report's names
  // of a choice's codes ("unknown" beyond them), and when the line appears
  // (none: always).
  const char* report_label = nullptr;
  const char* report_label_when_off = nullptr;
  std::vector<const char*> value_names = {};
  bool (*reported)(const InductionOptions&) = nullptr;

  // One line of help: what the setting does.
  const char* help = "";
};

// Every row, in report order.
const std::vector<Setting>& settings_table();

// The row of that exact name, or none.
const Setting* find_setting(const std::string& name);

// Sets every field of the table to its default.
void apply_default_settings(InductionOptions& options);

// The code of a choice's value.
int32_t setting_code(const Setting& setting, const InductionOptions& options);

// The keyword of a choice that selects `code` (the first one), or none.
const char* setting_keyword(const Setting& setting, int32_t code);

// The complaint about a number given to a setting (as stored): `refused`
// outside the accepted range, `beyond_bound` above the bound, none when the
// value is accepted.
const char* setting_refusal(const Setting& setting, double value);

}  // namespace silvix
