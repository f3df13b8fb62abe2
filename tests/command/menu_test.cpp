/*
 * Checks how a typed word selects a menu entry, a settings variable or a keyword. The three
 * lookups differ in order: menus try an exact name and then the first prefix in sorted order,
 * variables search backwards from the last registered, and keywords take the first match in the
 * list given. The expected names therefore depend on the order of the entries as much as on their
 * spelling. Two tests recompute the expected choice from a fixed list of names, so that new
 * entries cannot silently change what an old abbreviation means.
 */
#include "command/menu.h"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/parameter_commands.h"
#include "command/variables.h"
#include "core/error.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

// Returns the names in stored order, which is the order the prefix search follows. The menu number
// is used as an unchecked index, so it must name an existing menu.
std::vector<std::string> entry_names(const MenuTable& table, int32_t menu) {
  std::vector<std::string> names;
  for (const MenuEntry& entry : table.menus[static_cast<size_t>(menu)].entries) {
    names.push_back(entry.name);
  }
  return names;
}

TEST(MenuTest, MenusHoldTheirEntriesInLookupOrder) {
  const MenuTable table = build_command_menus();
  // An assertion that stops the test, because entry_names would index past the end if a menu were
  // absent.
  ASSERT_EQ(table.menus.size(), 5u);
  EXPECT_EQ(entry_names(table, kMainMenu),
            (std::vector<std::string>{
                "attribute_distributions", "classify_using_network", "conjunctive_silvix",
                "disjunctive_silvix", "draw_tree", "echo", "get/", "lo_mofn",
                "predict_using_network", "print_tree", "quit", "save/", "set/", "show/", "silvix",
                "test_correctness", "test_fidelity"}));
  EXPECT_EQ(entry_names(table, kSetMenu),
            (std::vector<std::string>{
                "activation_function", "beam_width", "classification_function",
                "distribution_alpha", "distribution_type", "estimation_method", "independent_nodes",
                "kernel_width", "mainmenu", "max_leaf_nodes", "min_estimation_fraction", "min_objects", "min_sample",
                "missing_values", "mofn_level", "mofn_max_conditions", "mofn_one_per_attribute",
                "patience_counter", "patience_threshold", "perturb_probability", "perturbation",
                "print_distributions", "seed", "size_limits", "split_method", "stop_depth",
                "stop_epsilon", "stop_z", "tree_size_limit", "tree_text", "tuning", "validation_stop",
                "validation_stop_curve", "worker_threads"}));
  EXPECT_EQ(entry_names(table, kGetMenu),
            (std::vector<std::string>{"attribute_mappings", "attributes", "ensemble", "mainmenu",
                                      "network", "test_examples", "training_examples", "tree",
                                      "validation_examples"}));
  EXPECT_EQ(entry_names(table, kSaveMenu), (std::vector<std::string>{"mainmenu", "rules", "tree"}));
  EXPECT_EQ(entry_names(table, kShowMenu),
            (std::vector<std::string>{"mainmenu", "mofn_level", "patience_counter",
                                      "patience_threshold", "print_distributions", "stop_depth",
                                      "stop_z", "tree_size_limit", "validation_stop"}));
}

// An abbreviation need not be unique: the first entry in sorted order wins. "s" fits save/, set/,
// show/ and silvix and selects save/, while "se" rules out save/ and selects set/. "attribute" is
// no full name, so it falls to the prefix search and selects attribute_mappings, whereas
// "attributes" is found exactly.
TEST(MenuTest, LookupTriesExactNamesThenCaseInsensitivePrefixes) {
  const MenuTable table = build_command_menus();
  struct Case {
    int32_t menu;
    const char* word;
    const char* selected;
  };
  const Case cases[] = {
      {kMainMenu, "set/", "set/"},        {kMainMenu, "Set/", "set/"},
      {kMainMenu, "set", "set/"},         {kMainMenu, "SET", "set/"},
      {kMainMenu, "s", "save/"},          {kMainMenu, "se", "set/"},
      {kMainMenu, "sh", "show/"},         {kMainMenu, "si", "silvix"},
      {kMainMenu, "p", "predict_using_network"},
      {kMainMenu, "test", "test_correctness"},
      {kGetMenu, "attr", "attribute_mappings"},
      {kGetMenu, "attribute", "attribute_mappings"},
      {kGetMenu, "attributes", "attributes"},
      // The tree entries leave every earlier abbreviation as it was.
      {kGetMenu, "t", "test_examples"},   {kGetMenu, "tr", "training_examples"},
      {kGetMenu, "tre", "tree"},          {kSaveMenu, "m", "mainmenu"},
      {kSaveMenu, "r", "rules"},          {kSaveMenu, "T", "tree"},
      {kSetMenu, "stop", "stop_depth"},   {kSetMenu, "m", "mainmenu"},
      {kSetMenu, "min", "min_estimation_fraction"},
      {kSetMenu, "SEED", "seed"},
      // tree_text sorts after tree_size_limit, which keeps "tree".
      {kSetMenu, "tree", "tree_size_limit"}, {kSetMenu, "tree_t", "tree_text"},
      {kSetMenu, "i", "independent_nodes"},
      {kShowMenu, "stop", "stop_depth"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_menu_entry(table, c.word, c.menu).name, c.selected) << c.word;
  }
}

// The sampling, tuning and missing-value settings came later; every
// abbreviation of an earlier set-menu entry must still select what it
// selected without them (missing_values also keeps those of the sampling and
// tuning settings).
TEST(MenuTest, LaterSetEntriesKeepEveryEarlierAbbreviation) {
  const MenuTable table = build_command_menus();
  // Must stay in the menu's sorted order, because the loops below take the first fitting name as
  // the expected one. A new setting does not belong here unless its own abbreviations are to be
  // protected as well.
  const std::vector<std::string> earlier = {
      "activation_function", "beam_width", "classification_function", "distribution_alpha",
      "distribution_type", "estimation_method", "kernel_width", "mainmenu",
      "min_estimation_fraction", "min_objects", "min_sample", "mofn_level", "patience_counter",
      "patience_threshold", "perturb_probability", "perturbation", "print_distributions", "seed",
      "split_method", "stop_depth", "stop_epsilon", "stop_z", "tree_size_limit", "tuning", "validation_stop",
      "worker_threads"};
  for (const std::string& name : earlier) {
    // Covers each prefix from one letter up to the full name. For "mi" the list gives
    // min_estimation_fraction, and the real menu must agree although missing_values now fits too.
    for (size_t length = 1; length <= name.size(); ++length) {
      const std::string word = name.substr(0, length);
      std::string expected;
      for (const std::string& candidate : earlier) {
        if (candidate == word) {
          expected = candidate;
          break;
        }
      }
      // The prefix pass finds a name each time, since the word was cut from a name in the same
      // list. A case-sensitive comparison is enough because the names and the words are in lower
      // case.
      if (expected.empty()) {
        for (const std::string& candidate : earlier) {
          if (candidate.compare(0, word.size(), word) == 0) {
            expected = candidate;
            break;
          }
        }
      }
      EXPECT_EQ(find_menu_entry(table, word, kSetMenu).name, expected) << word;
    }
  }
}

TEST(MenuTest, AWordThatFitsNothingIsFatal) {
  const MenuTable table = build_command_menus();
  // The word has to be a prefix of the entry, not the other way round: "quitx" begins with the
  // full name quit and still fits nothing.
  for (const char* word : {"foo", "quitx", "silvix2"}) {
    EXPECT_EQ(fatal_message([&] { find_menu_entry(table, word, kMainMenu); }),
              std::string("No menu option corresponding to ") + word);
  }
  // echo exists in the main menu only, so this shows that a lookup stays within the menu it is
  // given.
  EXPECT_EQ(fatal_message([&] { find_menu_entry(table, "echo", kSaveMenu); }),
            "No menu option corresponding to echo");
}

// Names are sorted as if in lower case. The underscore has code 95, between 'A' (65) and 'a' (97),
// so "_x" comes before "Alpha" only when letters are folded to lower case; folding to upper case
// would put it last. "Alpha" and "alpha" then compare equal and stay in the order they were
// registered.
TEST(MenuTest, EqualNamesKeepTheirRegistrationOrder) {
  MenuTable table;
  new_menu(table);
  register_command(table, "b", 0, nullptr);
  register_command(table, "Alpha", 0, nullptr);
  register_command(table, "alpha", 0, nullptr);
  register_command(table, "_x", 0, nullptr);
  EXPECT_EQ(entry_names(table, 0), (std::vector<std::string>{"_x", "Alpha", "alpha", "b"}));
  // Exact match first: "alpha" is found although "Alpha" comes first.
  EXPECT_EQ(&find_menu_entry(table, "alpha", 0), &table.menus[0].entries[2]);
  // No name equals "ALPHA" exactly, so the prefix search decides and takes the earlier of the two
  // equal names. Comparing addresses tells the entries apart and shows that the lookup refers to
  // the entry in the table, not to a copy.
  EXPECT_EQ(&find_menu_entry(table, "ALPHA", 0), &table.menus[0].entries[1]);
}

TEST(MenuTest, MenuCountAndLinksAreChecked) {
  MenuTable table;
  // new_menu returns the index of the new menu, counting from 0, so the last one allowed is
  // kMaxMenus - 1.
  for (int32_t i = 0; i < kMaxMenus; ++i) EXPECT_EQ(new_menu(table), i);
  EXPECT_EQ(fatal_message([&] { new_menu(table); }), "Too many menus");
  MenuTable small;
  new_menu(small);
  // Only menu 0 exists here. Menu 1 is refused in either position, and both cases give the same
  // message.
  EXPECT_EQ(fatal_message([&] { link_menu(small, "x", 0, 1); }), "Origin menu does not exist");
  EXPECT_EQ(fatal_message([&] { link_menu(small, "x", 1, 0); }), "Origin menu does not exist");
}

// The search runs from the last registered variable to the first, so "stop" gives stop_z here
// while the set menu gives stop_depth for the same word. The empty word is a prefix of every name
// and selects the last one registered, mofn_level.
TEST(VariableTest, FindVariableSearchesInReverseRegistrationOrder) {
  struct Case {
    const char* name;
    const char* found;
  };
  const Case cases[] = {
      {"stop", "stop_z"},        {"stop_d", "stop_depth"},  {"", "mofn_level"},
      {"P", "print_distributions"}, {"patience", "patience_counter"},
      {"TREE_SIZE_LIMIT", "tree_size_limit"},
  };
  for (const Case& c : cases) {
    const Setting* variable = find_variable(c.name);
    ASSERT_NE(variable, nullptr) << c.name;
    EXPECT_STREQ(variable->name, c.found) << c.name;
  }
  // Unlike a menu lookup, a failed variable lookup is not fatal. It returns null, and the caller
  // has to check for it.
  EXPECT_EQ(find_variable("nosuch"), nullptr);
  EXPECT_EQ(find_variable("stop_zz"), nullptr);
}

// Variables are registered in the settings table's order, which differs from
// the documented registration order; every abbreviation (any prefix of a
// name, in either case) must still select what the documented order selects.
TEST(VariableTest, AbbreviationsSelectAsInTheDocumentedRegistrationOrder) {
  const std::vector<std::string> documented = {
      "patience_threshold", "patience_counter", "validation_stop", "tree_size_limit",
      "stop_depth",         "stop_z",           "print_distributions", "mofn_level"};
  // Models the search on the documented list: backwards for an exact name, then backwards for a
  // prefix in either case. An upper-case word equals no name exactly and is settled by the second
  // loop.
  auto expected = [&](const std::string& word) -> std::string {
    for (auto it = documented.rbegin(); it != documented.rend(); ++it) {
      if (*it == word) return *it;
    }
    for (auto it = documented.rbegin(); it != documented.rend(); ++it) {
      if (is_prefix_ignoring_case(word, *it)) return *it;
    }
    return "";
  };
  // Counts the table's variables so that one added to the settings table but not to the list above
  // fails here. The loops below only try words taken from the list.
  size_t variables = 0;
  for (const Setting& setting : settings_table()) variables += setting.access == SETTING_VARIABLE;
  EXPECT_EQ(variables, documented.size());
  for (const std::string& name : documented) {
    // Starts at length 0, so the empty word is tested too.
    for (size_t length = 0; length <= name.size(); ++length) {
      std::string word = name.substr(0, length);
      for (int upper = 0; upper < 2; ++upper) {
        if (upper == 1) {
          // The cast to unsigned char is needed because toupper is undefined for negative values
          // other than EOF, and char may be signed.
          for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const Setting* found = find_variable(word);
        EXPECT_EQ(found != nullptr ? std::string(found->name) : "", expected(word)) << "word " << word;
      }
    }
  }
}

TEST(VariableTest, VariablesWriteTheirOptionsFields) {
  InductionOptions options;
  const Setting* counter = find_variable("patience_counter");
  const Setting* z = find_variable("stop_z");
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(z, nullptr);
  // A Setting holds a pointer to a member, not an address, so the same table entry can write to
  // any InductionOptions object.
  options.*counter->int_field = 7;
  options.*z->real_field = 1.5f;
  EXPECT_EQ(options.patience_counter, 7);
  EXPECT_EQ(options.stop_z, 1.5f);
}

// There is no exact pass here, so the order of the keywords matters: "gain" selects index 0 only
// because it is listed before "gain_ratio". "gain_r" is longer than "gain" and goes on to index 1,
// and "r" gives 2 because "gain_ratio" does not begin with it. A word that abbreviates nothing
// gives -1.
TEST(KeywordTest, FirstKeywordThatTheWordAbbreviatesWins) {
  struct Case {
    const char* word;
    int expected;
  };
  const Case cases[] = {{"g", 0},      {"gain", 0}, {"gain_r", 1}, {"GAIN_RATIO", 1},
                        {"r", 2},      {"o", 3},    {"ort", 3},    {"gains", -1},
                        {"ratios", -1}, {"x", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(match_keyword(c.word, {"gain", "gain_ratio", "ratio", "ORT"}), c.expected)
        << c.word;
  }
}

}  // namespace
}  // namespace silvix
