/*
 * Declares every main-window command, plain menu item and main menu as constant tables, which are
 * handed out as spans for the window to build its QActions and menus from. Menus and tool menus
 * refer to entries only by name, so a name must match an ActionSpec name in one of the two tables.
 * The one exception is miSkin, the View > Skin submenu, whose radio items are added by
 * WindowChrome rather than declared here.
 */
#include "ui/mainwindow/actiontable.h"

namespace velmora {

namespace {

// Must stay defined above the tables: namespace-scope objects in one file are initialised in order
// of definition, and the captions below append it while the tables are being built. The captions
// end with the single character U+2026, not three dots.
const QString Ellipsis = QStringLiteral("\u2026");

// Fields follow ActionSpec's order: name, category, caption, hint, shortcuts. Any trailing fields
// left out keep their defaults, so every entry here is neither checkable nor checked nor disabled.
// The first shortcut is the primary one; for actPlayPause, X is primary and C and Space also
// trigger it. An empty shortcut list gives no key at all. A hint with "|", as in actRunPellmoor,
// splits into the short tooltip "Run Pellmoor" and the longer status-bar text.
const ActionSpec kActions[] = {
    {"actPlayFile", "File", "&Play File(s)" + Ellipsis, "Select one or more files to play", {"P"}},
    {"actPlayDirectory", "File", "Play &Directory" + Ellipsis,
     "Select a directory from which supported files will be played", {"Shift+P"}},
    {"actRunPellmoor", "File", "&Run Pellmoor",
     "Run Pellmoor|Launch the Pellmoor to get some free audio books from the Web", {}},
    {"actAddFile", "Edit", "&Add File(s)" + Ellipsis, "Add one or more files to the list", {"Ins"}},
    {"actAddDirectory", "Edit", "Add &Directory" + Ellipsis,
     "Select a directory from which supported files will be added to the list", {"Shift+Ins"}},
    {"actRemoveSelected", "Edit", "Remove &Selected", "Remove the selected files from the list", {"Del"}},
    {"actRemoveUnselected", "Edit", "Remove &Unselected", "Remove files other than the selected from the list",
     {"Ctrl+Del"}},
    {"actClearFileList", "Edit", "C&lear File List", "Clear the file list entirely", {"Ctrl+Shift+Del"}},
    {"actRemoveMissingFiles", "Edit", "Remove &Missing Files", "Remove missing files from the list", {"Alt+Del"}},
    {"actRemoveDuplicateEntries", "Edit", "R&emove Duplicate Entries",
     "Remove duplicate entries from the file list", {"Shift+Del"}},
    {"actPhysicallyDeleteFiles", "Edit", "&Physically Delete Selected File(s)",
     "Delete all the selected files from the Hard-disk", {}},
    {"actSelectAll", "Edit", "Select &All", "Select all files in the list", {"Ctrl+A"}},
    {"actSelectNone", "Edit", "Select &None", "Remove the selection from files in the list", {}},
    {"actInvertSelection", "Edit", "&Invert Selection", "Invert the selection of the file list ", {"Ctrl+I"}},
    {"actSortByFilenameOnly", "Edit", "&Sort List by Filename Only", "Sort the file list by filename only", {}},
    {"actSortByPathAndFilename", "Edit", "Sort List by &Path and Filename",
     "Sort the file list by path and filename", {}},
    {"actReverseList", "Edit", "&Reverse List", "Reverse order of the file list", {}},
    {"actRandomizeList", "Edit", "Ran&domize List", "Randomize order of the file list", {}},
    {"actRegUnregShlExt", "Edit", "Re&gister Shell Extension",
     "Register or unregister the shell extension for quick access to the program's functionality via "
     "Windows Explorer",
     {}},
    {"actSettings", "Edit", "Se&ttings" + Ellipsis, "Define the program settings", {}},
    {"actPlayPause", "Play", "&Play", "Start the playback", {"X", "C", "Space"}},
    {"actStop", "Play", "&Stop", "Stop the playback", {"V"}},
    {"actPrevious", "Play", "P&revious", "Play the previous file in the list", {"Z"}},
    {"actNext", "Play", "&Next", "Play the next file in the list", {"B"}},
    {"actAddEditAbook", "Library", "&Add to Library" + Ellipsis, "Add the audiobook to the library", {"Ctrl+L"}},
    {"actExportAbook", "Library", "Exp&ort Audiobook" + Ellipsis, "Export the current audiobook to a file", {}},
    {"actImportAbook", "Library", "&Import Audiobook" + Ellipsis, "Import an audiobook to the library", {}},
    {"actShowTimePlayedStats", "Library", "&Show Time Played Stats",
     "Show the current audiobook time played and the overall time played", {"Ctrl+S"}},
    {"actGenerateReport", "Library", "Generate &Report" + Ellipsis, "Generate a report for the current audiobook",
     {}},
    {"actPlaySelectedAbook", "Library", "&Play Selected", "Play the selected audiobook", {"Ctrl+P"}},
    {"actCreateNew", "Library", "Create &New", "Create a new audiobook", {"Ctrl+N"}},
    {"actDeleteSelectedAbook", "Library", "&Delete Selected", "Delete the selected audiobook", {"Ctrl+D"}},
};

// The trailing booleans are positional: checkable, checked, disabled. For example, {..., {"Left"},
// false, false, true} makes miBack start disabled, miMute's single true makes it checkable, and
// miStatusBar's true, true makes it checkable and checked at start. The bare arrow keys can serve
// as shortcuts here because the skinned track bar never takes keyboard focus. Category stays empty
// for all of these.
const ActionSpec kMenuItems[] = {
    {"miExit", "", "E&xit", "Quit the application", {"Alt+X"}},
    {"miBack", "", "&Back 5 Seconds", "Skip backward 5 seconds of the track", {"Left"}, false, false, true},
    {"miForward", "", "&Fwd 5 Seconds", "Skip forward 5 seconds of the track", {"Right"}, false, false, true},
    {"miSkipCommercials", "", "S&kip Commercials", "Skip forward a configured amount of seconds of the track",
     {"S"}, false, false, true},
    {"miSpeedUp", "", "Sp&eed Up", "Speed up the playback by 1 percent", {"Shift+Up"}},
    {"miSlowDown", "", "S&low Down", "Slow down the playback by 1 percent", {"Shift+Down"}},
    {"miVolumeUp", "", "Volume &Up", "Up the volume level by 1 percent", {"Up"}},
    {"miVolumeDown", "", "Volume &Down", "Down the volume level by 1 percent", {"Down"}},
    {"miMute", "", "&Mute Volume", "Mute or unmute the volume", {"Ctrl+M"}, true},
    {"miTimer", "", "Sleep &Timer" + Ellipsis, "Toggle the sleep timer on or off", {}, true},
    {"miAlwaysOnTop", "", "&Always on Top", "Toggle the always-on-top mode", {"Alt+A"}, true},
    {"miCountdownMode", "", "&Count-down Mode", "Toggle between the count-up and count-down modes", {"Ctrl+T"},
     true},
    {"miStatusBar", "", "&Status Bar", "Show or hide the status bar", {}, true, true},
    {"miCompanyHomePage", "", "&Norvane Home Page", "Visit the company's home page", {}},
    {"miProgramHomePage", "", "&Velmora Home Page", "Visit the program home page", {}},
    {"miAbout", "", "&About Velmora", "Display the program information, version number and copyright", {}},
};

// Each menu lists its entries in display order, with "-" for a separator. Names may come from
// either table, and Play mixes actions with menu items.
const MenuSpec kMenus[] = {
    {"miFile", "&File", {"actPlayFile", "actPlayDirectory", "-", "actRunPellmoor", "-", "miExit"}},
    {"miEdit",
     "&Edit",
     {"actAddFile",
      "actAddDirectory",
      "-",
      "actRemoveSelected",
      "actRemoveUnselected",
      "actClearFileList",
      "-",
      "actRemoveMissingFiles",
      "actRemoveDuplicateEntries",
      "-",
      "actPhysicallyDeleteFiles",
      "-",
      "actSelectAll",
      "actSelectNone",
      "actInvertSelection",
      "-",
      "actSortByFilenameOnly",
      "actSortByPathAndFilename",
      "-",
      "actReverseList",
      "actRandomizeList",
      "-",
      "actRegUnregShlExt",
      "actSettings"}},
    {"miPlay",
     "&Play",
     {"actPlayPause", "actStop", "actPrevious", "actNext", "-", "miBack", "miForward", "miSkipCommercials", "-",
      "miSpeedUp", "miSlowDown", "-", "miVolumeUp", "miVolumeDown", "-", "miMute", "-", "miTimer"}},
    {"miLibrary",
     "&Library",
     {"actAddEditAbook", "-", "actExportAbook", "actImportAbook", "-", "actShowTimePlayedStats",
      "actGenerateReport", "-", "actPlaySelectedAbook", "actCreateNew", "actDeleteSelectedAbook"}},
    {"miView", "&View", {"miAlwaysOnTop", "miCountdownMode", "miStatusBar", "-", "miSkin"}},
    {"miHelp", "&Help", {"miCompanyHomePage", "miProgramHomePage", "-", "miAbout"}},
};

} // namespace

// The spans view the static arrays above and stay valid for the whole run; each array converts to
// a span of its full length.
std::span<const ActionSpec> MainActions() { return kActions; }
std::span<const ActionSpec> MainMenuItems() { return kMenuItems; }
std::span<const MenuSpec> MainMenus() { return kMenus; }

} // namespace velmora
