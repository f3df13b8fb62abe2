/*
 * Builds the menus of the command language and resolves typed words to their entries. The register
 * and link functions fill in an entry and pass it to one sorted insertion, and find_menu_entry
 * relies on that order when an abbreviation fits several names. Menus are addressed by their index
 * in the table, so they must be created before anything is added to them.
 */
#include "command/menu.h"

#include <cctype>
#include <utility>

#include "core/error.h"

namespace silvix {

namespace {

// The cast keeps characters with negative codes valid for tolower.
int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

void insert_sorted(Menu& menu, MenuEntry entry) {
  auto position = menu.entries.begin();
  // Stepping past equal names as well puts a new duplicate last, so the earlier registration still
  // wins a lookup.
  while (position != menu.entries.end() && compare_entry_names(position->name, entry.name) <= 0) {
    ++position;
  }
  menu.entries.insert(position, std::move(entry));
}

Menu& menu_at(MenuTable& table, int32_t menu) {
  if (menu < 0 || menu >= static_cast<int32_t>(table.menus.size())) {
    fatal_error(kSystemErrorTitle, format_message("menu %d does not exist", menu));
  }
  return table.menus[static_cast<size_t>(menu)];
}

}  // namespace

int compare_entry_names(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int difference = lower(a[i]) - lower(b[i]);
    if (difference != 0) return difference;
  }
  // When one name is the start of the other, the shorter sorts first: "set" comes before
  // "settings".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool is_prefix_ignoring_case(const std::string& word, const std::string& name) {
  if (word.size() > name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower(word[i]) != lower(name[i])) return false;
  }
  return true;
}

int32_t new_menu(MenuTable& table) {
  const int32_t number = static_cast<int32_t>(table.menus.size());
  // Checked before the menu is added, so the highest number handed out is 19.
  if (number >= kMaxMenus) fatal_error("Too many menus");
  table.menus.emplace_back();
  return number;
}

void link_menu(MenuTable& table, const std::string& name, int32_t from, int32_t to) {
  const int32_t count = static_cast<int32_t>(table.menus.size());
  if (from < 0 || from >= count || to < 0 || to >= count) {
    fatal_error("Origin menu does not exist");
  }
  MenuEntry entry;
  entry.name = name;
  entry.kind = ENTRY_MENU_LINK;
  entry.target_menu = to;
  insert_sorted(table.menus[static_cast<size_t>(from)], std::move(entry));
}

void register_command(MenuTable& table, const std::string& name, int32_t menu,
                      CommandHandler handler) {
  MenuEntry entry;
  entry.name = name;
  entry.kind = ENTRY_COMMAND;
  entry.handler = handler;
  insert_sorted(menu_at(table, menu), std::move(entry));
}

void register_setting_command(MenuTable& table, const Setting& setting) {
  MenuEntry entry;
  entry.name = setting.name;
  entry.kind = ENTRY_COMMAND;
  // Only the address is kept, so the setting must outlive the table.
  entry.setting = &setting;
  insert_sorted(menu_at(table, kSetMenu), std::move(entry));
}

void register_variable(MenuTable& table, const Setting& variable) {
  MenuEntry setter;
  setter.name = variable.name;
  setter.kind = ENTRY_SET_VARIABLE;
  setter.setting = &variable;
  // The setter is copied in rather than moved because the display entry is made from it next.
  insert_sorted(menu_at(table, kSetMenu), setter);
  MenuEntry display = setter;
  display.kind = ENTRY_SHOW_VARIABLE;
  insert_sorted(menu_at(table, kShowMenu), std::move(display));
}

const MenuEntry& find_menu_entry(const MenuTable& table, const std::string& word, int32_t menu) {
  if (menu < 0 || menu >= static_cast<int32_t>(table.menus.size())) {
    fatal_error(kSystemErrorTitle, format_message("menu %d does not exist", menu));
  }
  const Menu& entries = table.menus[static_cast<size_t>(menu)];
  // The exact pass runs first because names differing only in case sort as equal, and the prefix
  // pass alone would return whichever was registered first.
  for (const MenuEntry& entry : entries.entries) {
    if (entry.name == word) return entry;
  }
  for (const MenuEntry& entry : entries.entries) {
    // An empty word is a prefix of every name and so selects the menu's first entry.
    if (is_prefix_ignoring_case(word, entry.name)) return entry;
  }
  fatal_error(format_message("No menu option corresponding to %s", word.c_str()));
}

}  // namespace silvix
