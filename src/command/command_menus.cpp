// The command language as a whole: which word in which menu runs what.
#include "command/command_loop.h"
#include "command/data_commands.h"
#include "command/distribution_commands.h"
#include "command/extraction_commands.h"
#include "command/menu.h"
#include "command/network_commands.h"
#include "command/parameter_commands.h"
#include "command/variables.h"

namespace silvix {

// Fills the table that command_loop searches: first the menus, then the links between them, then
// the commands and settings. Lookup is by word and menu, so one word can mean different things in
// different menus, as "tree" does under get/ and save/.
MenuTable build_command_menus() {
  MenuTable table;
  // The results are ignored and the constants are used as menu numbers below, so these calls must
  // stay in the order of the constants.
  new_menu(table);  // kMainMenu
  new_menu(table);  // kSetMenu
  new_menu(table);  // kGetMenu
  new_menu(table);  // kSaveMenu
  new_menu(table);  // kShowMenu

  // A link runs nothing; it only changes where the next word is looked up. "set/" followed by
  // "seed" goes from the main menu to the set menu and runs command_set_seed there. "mainmenu"
  // leads back without running anything.
  link_menu(table, "set/", kMainMenu, kSetMenu);
  link_menu(table, "mainmenu", kSetMenu, kMainMenu);
  link_menu(table, "get/", kMainMenu, kGetMenu);
  link_menu(table, "mainmenu", kGetMenu, kMainMenu);
  link_menu(table, "save/", kMainMenu, kSaveMenu);
  link_menu(table, "mainmenu", kSaveMenu, kMainMenu);
  link_menu(table, "show/", kMainMenu, kShowMenu);
  link_menu(table, "mainmenu", kShowMenu, kMainMenu);

  register_command(table, "quit", kMainMenu, command_quit);
  register_command(table, "echo", kMainMenu, command_echo);

  // The example commands and the mappings fail until attributes are loaded, and loading attributes
  // again drops the example sets and the current tree.
  register_command(table, "attributes", kGetMenu, command_get_attributes);
  register_command(table, "training_examples", kGetMenu, command_get_training_examples);
  register_command(table, "validation_examples", kGetMenu, command_get_validation_examples);
  register_command(table, "test_examples", kGetMenu, command_get_test_examples);
  register_command(table, "attribute_mappings", kGetMenu, command_get_attribute_mappings);
  register_command(table, "network", kGetMenu, command_get_network);
  register_command(table, "ensemble", kGetMenu, command_get_ensemble);
  // "t" and "tr" still select test_examples and training_examples.
  register_command(table, "tree", kGetMenu, command_get_tree);
  register_command(table, "rules", kSaveMenu, command_save_rules);
  register_command(table, "tree", kSaveMenu, command_save_tree);

  register_command(table, "seed", kSetMenu, command_set_seed);
  register_command(table, "activation_function", kSetMenu, command_set_activation_function);
  register_command(table, "classification_function", kSetMenu,
                   command_set_classification_function);

  register_command(table, "classify_using_network", kMainMenu, command_classify_using_network);
  register_command(table, "predict_using_network", kMainMenu, command_predict_using_network);

  register_command(table, "attribute_distributions", kMainMenu, command_attribute_distributions);
  register_command(table, "silvix", kMainMenu, command_silvix);
  register_command(table, "disjunctive_silvix", kMainMenu, command_disjunctive_silvix);
  register_command(table, "conjunctive_silvix", kMainMenu, command_conjunctive_silvix);
  register_command(table, "lo_mofn", kMainMenu, command_lo_mofn);
  register_command(table, "print_tree", kMainMenu, command_print_tree);
  register_command(table, "draw_tree", kMainMenu, command_draw_tree);
  register_command(table, "test_correctness", kMainMenu, command_test_correctness);
  register_command(table, "test_fidelity", kMainMenu, command_test_fidelity);

  // Names of later settings keep every earlier abbreviation selecting what it
  // selected before ("p" is still patience_counter, "t" tree_size_limit).
  for (const Setting& setting : settings_table()) {
    // The entries made here carry a setting, which command_loop passes to set_setting instead of
    // calling a handler.
    if (setting.access == SETTING_COMMAND) register_setting_command(table, setting);
  }
  // A second pass, so that the variables are registered after all the setting commands whatever
  // their order in the table. Settings with SETTING_EXTRACTION match neither pass and get no word.
  for (const Setting& setting : settings_table()) {
    if (setting.access == SETTING_VARIABLE) register_variable(table, setting);
  }
  return table;
}

}  // namespace silvix
