// Dialog templates as tables: the controls (id, kind, caption), the menu and the
// size of each dialog, for a backend that has no resource script to build its
// windows from (the headless backend). The dialog code owns the tables.
#pragma once

#include <cstddef>

namespace iw {

enum class ControlKind {
  kLabel,
  kEdit,
  kButton,
  kCheckBox,
  kRadio,
  kGroupBox,
  kListBox,
  kProgress
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* caption;
  bool groupStart;  // first radio button of a group
};

struct MenuItemTemplate {
  int command;
  const char* caption;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int width, height;  // dialog units
  const ControlTemplate* controls;
  std::size_t controlCount;
  const MenuItemTemplate* menu;  // null: no menu
  std::size_t menuCount;
};

// Hands the module's templates to the window layer: the dialog code calls it
// before it makes a window. The table must live as long as the module (a
// static table); a later call replaces the earlier one. The Win32 backend
// builds its windows from the compiled resource script and never reads it.
void SetDialogTemplates(const DialogTemplate* templates, std::size_t count);

// The template with this id among those handed in, or null.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace iw
