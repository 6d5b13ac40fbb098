#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace velmora {

// One command of the main window, declared once: the menus, toolbar buttons, tray entries and tests
// all use the QAction built from it. Shortcuts are in QKeySequence's portable text form; the first one
// is the primary shortcut.
struct ActionSpec {
    const char* name;     // objectName and member name (actPlayPause, miBack, ...)
    const char* category; // "File", "Edit", "Play", "Library", "View", "Help"; empty for plain menu items
    QString caption;      // with its & mnemonic; "…" is U+2026
    QString hint;         // "short|long" where the status bar shows a longer text than the tooltip
    QStringList shortcuts;
    bool checkable = false;
    bool checked = false;  // design state of a checkable item
    bool disabled = false; // design state
};

// The action list alMain: every action with its caption, hint and shortcut.
std::span<const ActionSpec> MainActions();
// Menu items with handlers of their own (miExit, miBack, ...), built as actions too.
std::span<const ActionSpec> MainMenuItems();

// The main menu smmMain: each menu's caption and its entries by name, "-" for a separator.
struct MenuSpec {
    const char* name;
    QString caption;
    QStringList entries;
};
std::span<const MenuSpec> MainMenus();

} // namespace velmora
