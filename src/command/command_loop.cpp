#include "command/command_loop.h"

#include <cstdio>
#include <string>

#include "command/parameter_commands.h"
#include "command/variables.h"
#include "core/error.h"

namespace silvix {

namespace {

void set_variable(RunContext& context, const MenuEntry& entry, CommandInput& input) {
  // Input that ends after the name ends the run like every other read of a word.
  if (!skip_white_space(input)) fatal_error("unexpected end of file");
  if (!read_variable_value(input, *entry.setting, context.options)) {
    fatal_error(format_message("Failed to read value for %s", entry.name.c_str()));
  }
}

}  // namespace

void command_quit(RunContext& context, CommandInput&) { context.quit_requested = true; }

void command_loop(RunContext& context, const MenuTable& menus, CommandInput& input) {
  std::string word;
  while (!context.quit_requested) {
    // Follow menu links until a word selects something to carry out.
    int32_t menu = kMainMenu;
    const MenuEntry* entry = nullptr;
    for (;;) {
      if (!read_word(input, word)) fatal_error("unexpected end of file");
      entry = &find_menu_entry(menus, word, menu);
      if (entry->kind != ENTRY_MENU_LINK) break;
      menu = entry->target_menu;
    }
    switch (entry->kind) {
      case ENTRY_SET_VARIABLE:
        set_variable(context, *entry, input);
        break;
      case ENTRY_SHOW_VARIABLE:
        print_variable(context.out, *entry->setting, context.options);
        break;
      case ENTRY_COMMAND:
        if (entry->setting != nullptr) {
          set_setting(context, *entry->setting, input);
        } else {
          entry->handler(context, input);
        }
        break;
      case ENTRY_MENU_LINK:
        break;
    }
    // A report that could not be written ends the run, at the latest after
    // the command that wrote it.
    if (std::ferror(context.out) != 0) flush_standard_output(context.out);
  }
  flush_standard_output(context.out);
}

}  // namespace silvix
