// Menus of the command language and the lookup of command words in them.
//
// A MenuTable holds the numbered menus (0 to 19); each menu keeps its entries
// in ascending order of their names compared without regard to case (letters as
// lower case, other characters by their code), an entry equal to existing ones
// going after them. The table is built once at start-up and then only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/run_context.h"
#include "core/settings.h"

namespace silvix {

enum MenuEntryKind : int32_t {
  ENTRY_MENU_LINK = 1,
  ENTRY_SET_VARIABLE = 2,
  ENTRY_COMMAND = 3,
  ENTRY_SHOW_VARIABLE = 4,
};

struct MenuEntry {
  std::string name;
  MenuEntryKind kind = ENTRY_COMMAND;
  // ENTRY_MENU_LINK only: the menu the entry leads to.
  int32_t target_menu = -1;
  // ENTRY_COMMAND only: the handler, or none for a command setting.
  CommandHandler handler = nullptr;
  // Variable entries and command settings: the row of the settings table.
  const Setting* setting = nullptr;
};

struct Menu {
  // In lookup order.
  std::vector<MenuEntry> entries;
};

inline constexpr int32_t kMaxMenus = 20;

struct MenuTable {
  std::vector<Menu> menus;
};

// The five menus of the command language, numbered in creation order.
inline constexpr int32_t kMainMenu = 0;
inline constexpr int32_t kSetMenu = 1;
inline constexpr int32_t kGetMenu = 2;
inline constexpr int32_t kSaveMenu = 3;
inline constexpr int32_t kShowMenu = 4;

// Returns the number of a new, empty menu; fatal "Too many menus" past 20.
int32_t new_menu(MenuTable& table);

// Adds an entry to menu `from` that leads to menu `to`; fatal "Origin menu does
// not exist" when either menu has not been created.
void link_menu(MenuTable& table, const std::string& name, int32_t from, int32_t to);

void register_command(MenuTable& table, const std::string& name, int32_t menu,
                      CommandHandler handler);

// Adds a command setting (set_setting carries it out) to the set menu.
void register_setting_command(MenuTable& table, const Setting& setting);

// Adds the variable's setter to the set menu and its display to the show menu.
void register_variable(MenuTable& table, const Setting& variable);

// The entry the word selects: the first exact match (case counts), else the
// first entry whose name begins with the word without regard to case. Fatal
// "No menu option corresponding to %s" when none fits.
const MenuEntry& find_menu_entry(const MenuTable& table, const std::string& word, int32_t menu);

// Case-insensitive ordering of entry names: negative, zero or positive.
int compare_entry_names(const std::string& a, const std::string& b);

// True when `word` is a case-insensitive prefix of `name` (never when longer).
bool is_prefix_ignoring_case(const std::string& word, const std::string& name);

// The complete command language: five menus with their links, every command,
// and the settings of the settings table as commands and variables.
MenuTable build_command_menus();

}  // namespace silvix
