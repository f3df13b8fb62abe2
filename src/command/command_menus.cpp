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

MenuTable build_command_menus() {
  MenuTable table;
  new_menu(table);  // kMainMenu
  new_menu(table);  // kSetMenu
  new_menu(table);  // kGetMenu
  new_menu(table);  // kSaveMenu
  new_menu(table);  // kShowMenu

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
  register_command(table, "distribution_alpha", kSetMenu, command_set_distribution_alpha);
  register_command(table, "beam_width", kSetMenu, command_set_beam_width);
  register_command(table, "min_objects", kSetMenu, command_set_min_objects);
  register_command(table, "min_estimation_fraction", kSetMenu,
                   command_set_min_estimation_fraction);
  register_command(table, "stop_epsilon", kSetMenu, command_set_stop_epsilon);
  register_command(table, "min_sample", kSetMenu, command_set_min_sample);
  register_command(table, "estimation_method", kSetMenu, command_set_estimation_method);
  register_command(table, "kernel_width", kSetMenu, command_set_kernel_width);
  register_command(table, "distribution_type", kSetMenu, command_set_distribution_type);
  register_command(table, "split_method", kSetMenu, command_set_split_method);
  // Names of later additions keep every earlier abbreviation selecting what it
  // selected before ("p" is still patience_counter, "t" tree_size_limit).
  register_command(table, "perturbation", kSetMenu, command_set_perturbation);
  register_command(table, "perturb_probability", kSetMenu, command_set_perturb_probability);
  register_command(table, "tuning", kSetMenu, command_set_tuning);
  register_command(table, "worker_threads", kSetMenu, command_set_worker_threads);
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

  for (const RegisteredVariable* variable = registered_variables_begin();
       variable != registered_variables_end(); ++variable) {
    register_variable(table, *variable);
  }
  return table;
}

}  // namespace silvix
