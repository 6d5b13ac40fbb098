// The frame of the main window: every command with its caption, hint and shortcut, the main menu, the
// toolbars and their menus, the five skins, the keys that belong to the lists and sliders, the splitter
// and restore rules, the status bar, Always on Top and the tray.
//
// With VELMORA_SCREENS_DIR set, the skins test saves the window under each skin there as skinN.png.

#include "windowfixture.h"

#include "common/transportstate.h"
#include "ui/kit/chromeicons.h"
#include "ui/kit/skins.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/actiontable.h"
#include "ui/mainwindow/chrome/chrome.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks the frame of the window with Qt Test against expectations written down in this file: the
// Commands table and the MainMenu layout drive the command, menu and toolbar checks, and the
// remaining slots drive skins, keys, splitter drags, hints, icons and the tray through the started
// window and compare what results. The WindowFixture is set up in init and torn down in cleanup
// for each row. The exception is commandsAsListed and icons: StartOnce records which function
// started the window, init then skips SetUp while that function's rows continue, and cleanup keeps
// the window unless the row failed. cleanup also puts the tray check back to
// QSystemTrayIcon::isSystemTrayAvailable after the tray tests replace it. E is the single ellipsis
// character appended to captions such as "&Play File(s)".
const QString E = QStringLiteral("\u2026");

// One command as the window must offer it.
struct Command {
    // Both the row tag of commandsAsListed and the objectName the action is looked up by through
    // w.action, so a misspelt name fails at the lookup rather than at a caption.
    const char* name;
    // An empty string marks a menu item; commandsAsListed then skips the search through
    // MainActions, which holds only the act* commands.
    const char* category; // actions only
    QString caption;
    // commandsAsListed splits at the first '|': the left part must be the tooltip and the rest the
    // status tip. For example "A|B|C" expects tooltip "A" and status tip "B|C". Without a bar,
    // both tips are the whole text.
    QString hint; // "short|long" or one text for both
    // Compared to QAction::shortcuts as a list, so the order counts as well; actPlayPause must
    // list X, C and Space in that order.
    QList<QKeySequence> keys;
    bool checkable = false;
    // The state right after start; in this table only miStatusBar is true, so every other
    // checkable command must start unchecked.
    bool checked = false;
    // When true the command must be disabled at start; when false its enabled state is not checked
    // at all. Rows set it positionally, which is why they spell out false, false before it.
    bool designDisabled = false;
};

// Wraps one key combination so the brace lists of shortcuts stay short; modifiers are joined with
// |, as in Qt::SHIFT | Qt::Key_P.
QKeySequence K(QKeyCombination combination) {
    return QKeySequence(combination);
}

// The action list and the menu items with handlers of their own, written down once for this test.
const QList<Command>& Commands() {
    // A function-local static, built on the first call and returned by reference, so every caller
    // sees the same rows in the same order. The row index carried by commandsAsListed points into
    // this list. noCommandBeyondTheList also requires MainActions plus MainMenuItems to count
    // exactly as many entries as this list.
    static const QList<Command> commands = {
        {"actPlayFile", "File", "&Play File(s)" + E, "Select one or more files to play", {K(Qt::Key_P)}},
        {"actPlayDirectory",
         "File",
         "Play &Directory" + E,
         "Select a directory from which supported files will be played",
         {K(Qt::SHIFT | Qt::Key_P)}},
        {"actRunPellmoor",
         "File",
         "&Run Pellmoor",
         "Run Pellmoor|Launch the Pellmoor to get some free audio books from the Web",
         {}},
        {"actAddFile", "Edit", "&Add File(s)" + E, "Add one or more files to the list", {K(Qt::Key_Insert)}},
        {"actAddDirectory",
         "Edit",
         "Add &Directory" + E,
         "Select a directory from which supported files will be added to the list",
         {K(Qt::SHIFT | Qt::Key_Insert)}},
        {"actRemoveSelected",
         "Edit",
         "Remove &Selected",
         "Remove the selected files from the list",
         {K(Qt::Key_Delete)}},
        {"actRemoveUnselected",
         "Edit",
         "Remove &Unselected",
         "Remove files other than the selected from the list",
         {K(Qt::CTRL | Qt::Key_Delete)}},
        {"actClearFileList",
         "Edit",
         "C&lear File List",
         "Clear the file list entirely",
         {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)}},
        {"actRemoveMissingFiles",
         "Edit",
         "Remove &Missing Files",
         "Remove missing files from the list",
         {K(Qt::ALT | Qt::Key_Delete)}},
        {"actRemoveDuplicateEntries",
         "Edit",
         "R&emove Duplicate Entries",
         "Remove duplicate entries from the file list",
         {K(Qt::SHIFT | Qt::Key_Delete)}},
        {"actPhysicallyDeleteFiles",
         "Edit",
         "&Physically Delete Selected File(s)",
         "Delete all the selected files from the Hard-disk",
         {}},
        {"actSelectAll", "Edit", "Select &All", "Select all files in the list", {K(Qt::CTRL | Qt::Key_A)}},
        {"actSelectNone", "Edit", "Select &None", "Remove the selection from files in the list", {}},
        {"actInvertSelection",
         "Edit",
         "&Invert Selection",
         "Invert the selection of the file list ",
         {K(Qt::CTRL | Qt::Key_I)}},
        {"actSortByFilenameOnly",
         "Edit",
         "&Sort List by Filename Only",
         "Sort the file list by filename only",
         {}},
        {"actSortByPathAndFilename",
         "Edit",
         "Sort List by &Path and Filename",
         "Sort the file list by path and filename",
         {}},
        {"actReverseList", "Edit", "&Reverse List", "Reverse order of the file list", {}},
        {"actRandomizeList", "Edit", "Ran&domize List", "Randomize order of the file list", {}},
        {"actRegUnregShlExt",
         "Edit",
         "Re&gister Shell Extension",
         "Register or unregister the shell extension for quick access to the program's functionality via "
         "the file manager",
         {}},
        {"actSettings", "Edit", "Se&ttings" + E, "Define the program settings", {}},
        {"actPlayPause",
         "Play",
         "&Play",
         "Start the playback",
         {K(Qt::Key_X), K(Qt::Key_C), K(Qt::Key_Space)}},
        {"actStop", "Play", "&Stop", "Stop the playback", {K(Qt::Key_V)}},
        {"actPrevious", "Play", "P&revious", "Play the previous file in the list", {K(Qt::Key_Z)}},
        {"actNext", "Play", "&Next", "Play the next file in the list", {K(Qt::Key_B)}},
        {"actAddEditAbook",
         "Library",
         "&Add to Library" + E,
         "Add the audiobook to the library",
         {K(Qt::CTRL | Qt::Key_L)}},
        {"actExportAbook", "Library", "Exp&ort Audiobook" + E, "Export the current audiobook to a file", {}},
        {"actImportAbook", "Library", "&Import Audiobook" + E, "Import an audiobook to the library", {}},
        {"actShowTimePlayedStats",
         "Library",
         "&Show Time Played Stats",
         "Show the current audiobook time played and the overall time played",
         {K(Qt::CTRL | Qt::Key_S)}},
        {"actGenerateReport",
         "Library",
         "Generate &Report" + E,
         "Generate a report for the current audiobook",
         {}},
        {"actPlaySelectedAbook",
         "Library",
         "&Play Selected",
         "Play the selected audiobook",
         {K(Qt::CTRL | Qt::Key_P)}},
        {"actCreateNew", "Library", "Create &New", "Create a new audiobook", {K(Qt::CTRL | Qt::Key_N)}},
        {"actDeleteSelectedAbook",
         "Library",
         "&Delete Selected",
         "Delete the selected audiobook",
         {K(Qt::CTRL | Qt::Key_D)}},

        {"miExit", "", "E&xit", "Quit the application", {K(Qt::ALT | Qt::Key_X)}},
        {"miBack",
         "",
         "&Back 5 Seconds",
         "Skip backward 5 seconds of the track",
         {K(Qt::Key_Left)},
         false,
         false,
         true},
        {"miForward",
         "",
         "&Fwd 5 Seconds",
         "Skip forward 5 seconds of the track",
         {K(Qt::Key_Right)},
         false,
         false,
         true},
        {"miSkipCommercials",
         "",
         "S&kip Commercials",
         "Skip forward a configured amount of seconds of the track",
         {K(Qt::Key_S)},
         false,
         false,
         true},
        {"miSpeedUp", "", "Sp&eed Up", "Speed up the playback by 1 percent", {K(Qt::SHIFT | Qt::Key_Up)}},
        {"miSlowDown",
         "",
         "S&low Down",
         "Slow down the playback by 1 percent",
         {K(Qt::SHIFT | Qt::Key_Down)}},
        {"miVolumeUp", "", "Volume &Up", "Up the volume level by 1 percent", {K(Qt::Key_Up)}},
        {"miVolumeDown", "", "Volume &Down", "Down the volume level by 1 percent", {K(Qt::Key_Down)}},
        {"miMute", "", "&Mute Volume", "Mute or unmute the volume", {K(Qt::CTRL | Qt::Key_M)}, true},
        {"miTimer", "", "Sleep &Timer" + E, "Toggle the sleep timer on or off", {}, true},
        {"miAlwaysOnTop",
         "",
         "&Always on Top",
         "Toggle the always-on-top mode",
         {K(Qt::ALT | Qt::Key_A)},
         true},
        {"miCountdownMode",
         "",
         "&Count-down Mode",
         "Toggle between the count-up and count-down modes",
         {K(Qt::CTRL | Qt::Key_T)},
         true},
        {"miStatusBar", "", "&Status Bar", "Show or hide the status bar", {}, true, true},
        {"miCompanyHomePage", "", "&Norvane Home Page", "Visit the company's home page", {}},
        {"miProgramHomePage", "", "&Velmora Home Page", "Visit the program home page", {}},
        {"miAbout",
         "",
         "&About Velmora",
         "Display the program information, version number and copyright",
         {}},
    };
    return commands;
}

// The main menu, in order; "-" is a separator, "miSkin" the skin submenu.
const QList<QPair<QString, QStringList>>& MainMenu() {
    // Each pair is a top-level menu's caption, with its & mnemonic, and its entries in the form
    // Entries produces. The comparison is by exact list, so order and separators count.
    static const QList<QPair<QString, QStringList>> menu = {
        {"&File", {"actPlayFile", "actPlayDirectory", "-", "actRunPellmoor", "-", "miExit"}},
        {"&Edit",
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
        {"&Play",
         {"actPlayPause", "actStop", "actPrevious", "actNext", "-", "miBack", "miForward",
          "miSkipCommercials", "-", "miSpeedUp", "miSlowDown", "-", "miVolumeUp", "miVolumeDown", "-",
          "miMute", "-", "miTimer"}},
        {"&Library",
         {"actAddEditAbook", "-", "actExportAbook", "actImportAbook", "-", "actShowTimePlayedStats",
          "actGenerateReport", "-", "actPlaySelectedAbook", "actCreateNew", "actDeleteSelectedAbook"}},
        {"&View", {"miAlwaysOnTop", "miCountdownMode", "miStatusBar", "-", "miSkin"}},
        {"&Help", {"miCompanyHomePage", "miProgramHomePage", "-", "miAbout"}},
    };
    return menu;
}

// A menu's entries by name, "-" for a separator.
QStringList Entries(const QMenu* menu) {
    QStringList entries;
    // QMenu::actions gives the entries in display order, which is what makes the comparison an
    // order check.
    for (const QAction* entry : menu->actions()) {
        if (entry->isSeparator()) {
            entries << QStringLiteral("-");
        } else if (entry->menu() != nullptr) {
            // A submenu is named by its QMenu's objectName, not by its action's, which is why the
            // View list expects "miSkin".
            entries << entry->menu()->objectName();
        } else {
            entries << entry->objectName();
        }
    }
    return entries;
}

// The most frequent colour's share of an image, and how many colours it has.
QPair<double, int> ColourSpread(const QImage& image) {
    // Counts each exact QRgb value, alpha included, so two shades that differ by one unit count as
    // two colours.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // top ends as the count of the most frequent colour; for example, 9 800 pixels of one colour
    // in a 100×100 image give a share of 0.98.
    int top = 0;
    for (const int count : counts) {
        top = std::max(top, count);
    }
    // top is converted to double before the division so the share is a fraction and not an integer
    // quotient of 0.
    return {static_cast<double>(top) / (image.width() * image.height()), static_cast<int>(counts.size())};
}

// Installed through TrayAvailability by trayRoundTrip so the window takes its tray path whatever
// the desktop reports; cleanup puts the library's own check back.
bool TrayShown() {
    return true;
}
// Installed by withoutTrayTheWindowMinimises to force the path where no tray is available.
bool NoTray() {
    return false;
}

} // namespace

// QTest runs the private slots in declaration order; each foo_data slot fills the rows that foo
// then runs once per row, with init and cleanup around every row.
class TestChrome : public QObject {
    Q_OBJECT

    WindowFixture w;

    // A library of three books; the second is current, with three files, the first of them current.
    bool StartWithLibrary() {
        // The books are added in this order, so the book list holds them as rows 0 to 2. That
        // gives keyRules a row on each side of row 1.
        w.AddBook({.name = QStringLiteral("Bleak House"),
                   .files = {Fixture(QStringLiteral("tone_wav_44100_2.wav"))}});
        // The id of the middle book is kept for SetLastAbook. Its volume of 50 leaves room for the
        // key rows that move the volume up or down by one.
        const std::int32_t id = w.AddBook({.name = QStringLiteral("Dune"),
                                           .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                                                     Fixture(QStringLiteral("tone_wav_44100_2.wav")),
                                                     Fixture(QStringLiteral("tone_long_44100_1.mp3"))},
                                           .volume = 50,
                                           .currentFile = 0,
                                           .posMs = 2000});
        w.AddBook({.name = QStringLiteral("Middlemarch"),
                   .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3"))}});
        // Set before Start, which is when the window is built from the stored library.
        w.SetLastAbook(id);
        return w.Start();
    }

    // Focus and key events reach only an active window, so every test that sets focus or clicks
    // keys calls this first. It returns false if the window is not active within
    // qWaitForWindowActive's timeout.
    bool Activate() {
        w.fm().activateWindow();
        return QTest::qWaitForWindowActive(&w.fm());
    }

    // Drags the splitter's handle so that the left pane would become width pixels wide.
    void DragSplitterTo(int width) {
        // QSplitter never shows handle 0, so handle 1 is the one between the left pane and the
        // file list.
        QSplitter& splitter = *w.fm().ssMain;
        QSplitterHandle* handle = splitter.handle(1);
        // The grip is the handle's centre, in the handle's own coordinates, which the press, move
        // and release all use.
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        // The distance still to go; with the pane at 500 and a target of 397, delta is -103.
        const int delta = width - w.fm().spLeft->width();
        // One move: the handle follows the pointer, so later positions would count from its new place.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(delta, 0));
        // Released where the move ended so the drag finishes at its aim; whether the pane gets
        // there is left to the splitter's rules, such as the 397-pixel floor.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(delta, 0));
    }

    // The rows of a table that only look at a freshly started window (and leave it as they found it)
    // share one window: a start per row made this program the slowest of all on a small machine.
    static bool SharesOneWindow(const char* function) {
        // Only these two functions share a window; the rows of every other function get a fresh
        // SetUp and TearDown.
        return qstrcmp(function, "commandsAsListed") == 0 || qstrcmp(function, "icons") == 0;
    }
    // The name of the test function whose first row started the shared window; it is empty when no
    // window is shared.
    QByteArray m_sharedBy;
    bool StartOnce() {
        // The first row of a sharing function starts the window and claims it; later rows find it
        // running and go straight on.
        if (!w.Running()) {
            m_sharedBy = QTest::currentTestFunction();
            return w.Start();
        }
        return true;
    }

private slots:
    void init() {
        // A later row of the same function keeps the running window, with whatever state the
        // earlier rows left.
        if (w.Running() && m_sharedBy == QTest::currentTestFunction()) {
            return;
        }
        // Any other function drops the claim and gets a fresh set-up.
        m_sharedBy.clear();
        w.SetUp();
    }
    void cleanup() {
        // A passing row of a sharing function keeps the window for the next row; a failing row
        // tears it down so the next row starts from scratch.
        if (SharesOneWindow(QTest::currentTestFunction()) && !QTest::currentTestFailed()) {
            return;
        }
        m_sharedBy.clear();
        w.TearDown();
        // Puts back the platform's own tray check after trayRoundTrip or
        // withoutTrayTheWindowMinimises replaced it, so later tests see the real answer.
        TrayAvailability() = TrayAvailabilityFn(&QSystemTrayIcon::isSystemTrayAvailable);
    }
    // Tears down the window the sharing functions kept past their last row.
    void cleanupTestCase() { w.TearDown(); }

    // Each _data slot declared here fills the row table of the slot that follows it.
    void commandsAsListed_data();
    void commandsAsListed();
    void noCommandBeyondTheList();
    void mainMenuInOrder();
    void unboundCommandsStayDisabled();
    void toolBars_data();
    void toolBars();
    void toolBarMenus();
    void skins_data();
    void skins();
    void skinsDiffer();
    void skinIndexOutsideTheListIsIgnored();
    void selectionColourFollowsFocus();
    void dialogsFollowTheSkin();
    void keyRules_data();
    void keyRules();
    void freeSpotOfThePanelFocusesTheTempoSlider();
    void splitterFloor_data();
    void splitterFloor();
    void leftPaneKeepsItsWidth();
    void restoreRule_data();
    void restoreRule();
    void statusBarToggle();
    void appHint_data();
    void appHint();
    void hoverShowsTheLongHint_data();
    void hoverShowsTheLongHint();
    void icons_data();
    void icons();
    void iconsOfTheWindow();
    void iconsDrawnAhead_data();
    void iconsDrawnAhead();
    void alwaysOnTop();
    void trayRoundTrip();
    void withoutTrayTheWindowMinimises();
    void exitCloses();
};

// The rows are tagged by command name and carry only the index into Commands, so the table needs
// no custom column type.
void TestChrome::commandsAsListed_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < Commands().size(); ++row) {
        QTest::newRow(Commands().at(row).name) << row;
    }
}

void TestChrome::commandsAsListed() {
    QFETCH(int, row);
    const Command& expected = Commands().at(row);
    QVERIFY(StartOnce());
    // Looked up by name, and the objectName is then compared as well, so the returned action is
    // the one the name belongs to.
    QAction* command = w.action(QLatin1String(expected.name));
    QCOMPARE(command->objectName(), QLatin1String(expected.name));
    QCOMPARE(command->text(), expected.caption);
    // The position of the first bar; -1 means one text serves as both tips.
    const qsizetype bar = expected.hint.indexOf(QLatin1Char('|'));
    QCOMPARE(command->toolTip(), bar < 0 ? expected.hint : expected.hint.left(bar));
    QCOMPARE(command->statusTip(), bar < 0 ? expected.hint : expected.hint.mid(bar + 1));
    // Compared as ordered lists, so the first shortcut, the one menus display, must match as well
    // as the set.
    QCOMPARE(command->shortcuts(), expected.keys);
    QCOMPARE(command->isCheckable(), expected.checkable);
    QCOMPARE(command->isChecked(), expected.checked);
    // Only commands marked as disabled at design time are checked; the others may be either way.
    if (expected.designDisabled) {
        QVERIFY(!command->isEnabled());
    }
    // The category is the action list's, which the tooltip and the menus do not show.
    if (qstrlen(expected.category) > 0) {
        // A linear scan over MainActions; found must end true, so each act* command in this table
        // must also be in the action list.
        bool found = false;
        for (const ActionSpec& spec : MainActions()) {
            if (qstrcmp(spec.name, expected.name) == 0) {
                QCOMPARE(QLatin1String(spec.category), QLatin1String(expected.category));
                found = true;
            }
        }
        QVERIFY(found);
    }
}

void TestChrome::noCommandBeyondTheList() {
    QVERIFY(w.Start());
    // The names the window may offer: every command in the table plus the five skin items, miSkin1
    // to miSkin5.
    QSet<QString> expected;
    for (const Command& command : Commands()) {
        expected.insert(QLatin1String(command.name));
    }
    for (int skin = 1; skin <= 5; ++skin) {
        expected.insert(QStringLiteral("miSkin%1").arg(skin));
    }
    QSet<QString> offered;
    // Only actions added to the window itself count. A set collapses duplicate names, and
    // comparing the two sets catches both extra and missing commands.
    for (const QAction* command : w.fm().actions()) {
        offered.insert(command->objectName());
    }
    QCOMPARE(offered, expected);
    // A size check across the two source tables, so neither can hold an entry beyond this file's
    // list without the count changing.
    QCOMPARE(MainActions().size() + MainMenuItems().size(), Commands().size());
}

void TestChrome::mainMenuInOrder() {
    QVERIFY(w.Start());
    // The menu bar's actions are the top-level menus, in bar order.
    const QList<QAction*> menus = w.fm().menuBar()->actions();
    QCOMPARE(menus.size(), MainMenu().size());
    for (int i = 0; i < menus.size(); ++i) {
        QCOMPARE(menus.at(i)->text(), MainMenu().at(i).first);
        // Checked before Entries dereferences the menu.
        QVERIFY(menus.at(i)->menu() != nullptr);
        QCOMPARE(Entries(menus.at(i)->menu()), MainMenu().at(i).second);
    }
    // Every entry is the window's own command, so caption, hint, shortcut and state come from one place.
    for (const QAction* menu : menus) {
        for (QAction* entry : menu->menu()->actions()) {
            if (!entry->isSeparator() && entry->menu() == nullptr) {
                // An identity check: the menu entry must be the very QAction the window holds, not
                // a copy with the same text.
                QCOMPARE(w.action(entry->objectName()), entry);
                // Menus show captions only, whether or not a toolbar shows the command's image.
                QVERIFY2(entry->icon().isNull() || !entry->isIconVisibleInMenu(),
                         qPrintable(entry->objectName()));
            }
        }
    }
    // View > Skin: five radio items named after the skins, Tag 0 to 4, the first checked.
    QMenu* skinMenu = w.fm().miSkin;
    QCOMPARE(skinMenu->title(), QStringLiteral("S&kin"));
    QVERIFY(skinMenu->menuAction()->isEnabled());
    // The skin submenu's items, which must number exactly five.
    const QList<QAction*> items = skinMenu->actions();
    QCOMPARE(items.size(), 5);
    for (int i = 0; i < items.size(); ++i) {
        QAction* item = items.at(i);
        QCOMPARE(item->objectName(), QStringLiteral("miSkin%1").arg(i + 1));
        // Captions come from BuiltInSkins in the same order as the items, and stripping the & from
        // a caption must leave the skin's Name.
        QCOMPARE(item->text(), BuiltInSkins().at(i).Caption);
        QVERIFY(item->text().contains(QLatin1Char('&')));
        QCOMPARE(QString(item->text()).remove(QLatin1Char('&')), BuiltInSkins().at(i).Name);
        // The item's data is its index, 0 to 4, the value SkinIndex reports after a trigger.
        QCOMPARE(item->data().toInt(), i);
        QVERIFY(item->isCheckable());
        QVERIFY(item->isEnabled());
        QCOMPARE(item->isChecked(), i == 0);
        // An exclusive group, so checking one item unchecks the one checked before.
        QVERIFY(item->actionGroup() != nullptr && item->actionGroup()->isExclusive());
    }
}

void TestChrome::unboundCommandsStayDisabled() {
    QVERIFY(w.Start());
    for (QAction* command : w.fm().actions()) {
        // A command with no handler must be disabled. It is then triggered anyway, and the test
        // passes only if that does not crash.
        if (!w.fm().HasHandler(command->objectName())) {
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
            command->trigger(); // nothing happens, and nothing breaks
        }
    }
    // The commands of this frame have theirs.
    for (const char* name : {"miExit", "miStatusBar", "miAlwaysOnTop", "miSkin1", "miSkin5"}) {
        QVERIFY2(w.fm().HasHandler(QLatin1String(name)), name);
        QVERIFY2(w.action(QLatin1String(name))->isEnabled(), name);
    }
}

void TestChrome::toolBars_data() {
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<QStringList>("buttons"); // name:kind:action-or-hint:menu, "spacer" for the gap
    // One row per toolbar. Buttons are listed in toolbar order, with an empty menu field for a
    // plain button.
    QTest::newRow("library") << "spSkinToolBar1"
                             << QStringList{
                                    "smsbtAddEditAbook:split:actAddEditAbook:spmLibraryMenu",
                                    "smsbtMiscMenu:menu:Click to open the miscellaneous menu:spmMiscMenu",
                                    "spacer",
                                    "ssbtPlaySelectedAbook:plain:actPlaySelectedAbook:",
                                    "ssbtCreateNew:plain:actCreateNew:",
                                    "ssbtDeleteSelectedAbook:plain:actDeleteSelectedAbook:"};
    QTest::newRow("file list") << "stbMain"
                               << QStringList{
                                      "smsbtAddFile:split:actAddFile:spmAddFileOrDir",
                                      "smsbtDeleteSelected:split:actRemoveSelected:spmRemovingMenu",
                                      "smsbtSelectAll:split:actSelectAll:spmSelectionMenu",
                                      "smsbtSortingMenu:menu:Click to open the sorting menu:spmSortingMenu"};
}

void TestChrome::toolBars() {
    QFETCH(QString, toolbar);
    QFETCH(QStringList, buttons);
    QVERIFY(w.Start());
    auto* bar = w.fm().findChild<QToolBar*>(toolbar);
    QVERIFY(bar != nullptr);

    QStringList shown;
    for (QAction* slot : bar->actions()) {
        // Each toolbar slot is either a tool button or the spacer widget, which must be exactly 10
        // pixels wide.
        QWidget* widget = bar->widgetForAction(slot);
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button == nullptr) {
            QCOMPARE(widget->width(), 10);
            shown << QStringLiteral("spacer");
            continue;
        }
        // The icon must exist and also render at 16×16, not merely be set.
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        QVERIFY(!button->icon().pixmap(16, 16).isNull());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        const QString menu = button->menu() != nullptr ? button->menu()->objectName() : QString();
        // A split button shows its default action with a menu on the arrow. A button with
        // InstantPopup and a menu is a bare menu button whose hint sits in both tips. Anything
        // else is a plain button of one action.
        if (button->popupMode() == QToolButton::MenuButtonPopup) {
            shown << QStringLiteral("%1:split:%2:%3")
                         .arg(button->objectName(), button->defaultAction()->objectName(), menu);
        } else if (button->popupMode() == QToolButton::InstantPopup && button->menu() != nullptr) {
            // A menu button has no action of its own, so its hint is read from the button's
            // tooltip.
            QVERIFY(button->defaultAction() == nullptr);
            QCOMPARE(button->statusTip(), button->toolTip());
            shown << QStringLiteral("%1:menu:%2:%3").arg(button->objectName(), button->toolTip(), menu);
        } else {
            QVERIFY(button->menu() == nullptr);
            shown << QStringLiteral("%1:plain:%2:")
                         .arg(button->objectName(), button->defaultAction()->objectName());
        }
        // A button that shows an action follows its enabled state.
        if (QAction* shownAction = button->defaultAction()) {
            QCOMPARE(button->isEnabled(), shownAction->isEnabled());
            QCOMPARE(button->toolTip(), shownAction->toolTip());
        }
    }
    // An exact list comparison, so a missing, extra or misplaced button fails.
    QCOMPARE(shown, buttons);
}

void TestChrome::toolBarMenus() {
    QVERIFY(w.Start());
    // The six tool menus with their entries, written in the order ToolMenus must build them.
    const QList<QPair<QString, QStringList>> expected = {
        {"spmLibraryMenu", {"actAddEditAbook", "-", "actExportAbook", "actImportAbook"}},
        {"spmMiscMenu", {"actShowTimePlayedStats", "actGenerateReport"}},
        {"spmAddFileOrDir", {"actAddFile", "actAddDirectory"}},
        {"spmRemovingMenu",
         {"actRemoveSelected", "actRemoveUnselected", "actClearFileList", "-", "actRemoveMissingFiles",
          "actRemoveDuplicateEntries", "-", "actPhysicallyDeleteFiles"}},
        {"spmSelectionMenu", {"actSelectAll", "actSelectNone", "actInvertSelection"}},
        {"spmSortingMenu",
         {"actSortByFilenameOnly", "actSortByPathAndFilename", "-", "actReverseList", "actRandomizeList"}},
    };
    QStringList names;
    for (const auto& [name, entries] : expected) {
        // toolMenu takes the menu's name as Latin-1; a null result fails with the name in the
        // message.
        QMenu* menu = w.fm().chrome().toolMenu(name.toLatin1().constData());
        QVERIFY2(menu != nullptr, qPrintable(name));
        QCOMPARE(Entries(menu), entries);
        names << name;
    }
    QStringList built;
    // The built table must list the same menus in the same order as expected, not merely contain
    // them.
    for (const ToolMenuSpec& spec : ToolMenus()) {
        built << QLatin1String(spec.name);
    }
    QCOMPARE(built, names);
}

void TestChrome::skins_data() {
    QTest::addColumn<int>("index");
    for (int index = 0; index < 5; ++index) {
        QTest::addRow("skin %d", index + 1) << index;
    }
}

void TestChrome::skins() {
    QFETCH(int, index);
    // The library gives both lists rows to select and grab.
    QVERIFY(StartWithLibrary());
    TfmMain& fm = w.fm();
    TransportPanel& p = w.panel();
    // A fixed size so the layout measurements and grabs are alike for every skin.
    fm.resize(980, 620);
    // A selection in each list, which a change of skin must leave alone.
    fm.vstFileList->selectionModel()->select(fm.vstFileList->model()->index(0, 0),
                                             QItemSelectionModel::Select);
    fm.vstFileList->selectionModel()->select(fm.vstFileList->model()->index(2, 0),
                                             QItemSelectionModel::Select);
    fm.vstBookList->setCurrentIndex(fm.vstBookList->model()->index(1, 0));
    const QModelIndexList filesBefore = fm.vstFileList->selectionModel()->selectedRows();
    const QModelIndexList booksBefore = fm.vstBookList->selectionModel()->selectedRows();
    QCOMPARE(filesBefore.size(), 2);

    // The spy is made before the trigger so it counts only this change.
    QSignalSpy changes(&fm.chrome().skdMain(), &SkinData::ChangeSkinData);
    QAction* item = w.action(QStringLiteral("miSkin%1").arg(index + 1));
    item->trigger();
    const TSkin& skin = BuiltInSkins().at(index);

    // The item and only it is checked; the skin is in use everywhere.
    QCOMPARE(fm.chrome().skdMain().SkinIndex(), index);
    for (QAction* other : fm.miSkin->actions()) {
        QCOMPARE(other->isChecked(), other == item);
    }
    // The first skin is the one in use at start, so choosing it again emits nothing; any other
    // skin emits once.
    QCOMPARE(changes.size(), index == 0 ? 0 : 1);
    // The skin is applied to the whole application, through its style sheet and palette, and the
    // window's palette follows.
    QCOMPARE(qApp->styleSheet(), skin.StyleSheet);
    QCOMPARE(QApplication::palette().color(QPalette::Window), skin.Palette.cbtnface);
    QCOMPARE(fm.palette().color(QPalette::Window), skin.Palette.cbtnface);

    // The selections stay.
    QCOMPARE(fm.vstFileList->selectionModel()->selectedRows(), filesBefore);
    QCOMPARE(fm.vstBookList->selectionModel()->selectedRows(), booksBefore);

    // The two lists in the skin's colours: the background is cwindow, the header cbtnface.
    QApplication::processEvents();
    for (QTreeView* list : {fm.vstBookList, fm.vstFileList}) {
        QCOMPARE(list->palette().color(QPalette::Base), skin.Palette.cwindow);
        QCOMPARE(list->palette().color(QPalette::Text), skin.Palette.cwindowtext);
        // The viewport must be over 40 pixels tall so the corner sample below lies inside it.
        const QImage viewport = list->viewport()->grab().toImage();
        QVERIFY(viewport.height() > 40);
        // A pixel 6 pixels in from the bottom-right corner, which the test requires to be bare
        // background.
        QCOMPARE(QColor(viewport.pixel(viewport.width() - 6, viewport.height() - 6)), skin.Palette.cwindow);
        const QImage header = list->header()->grab().toImage();
        // A pixel 12 pixels from the header's right end, at mid-height, which the test requires to
        // be in the header colour.
        QCOMPARE(QColor(header.pixel(header.width() - 12, header.height() / 2)), skin.Palette.cbtnface);
    }

    // The window is drawn: text, icons and frames in many colours, not one plain surface (the
    // high-contrast skin is black nearly everywhere, by design).
    const QImage window = fm.grab().toImage();
    // At a 980×620 grab of 607 600 pixels, a share of 0.97 would mean about 589 000 pixels of one
    // colour; both the share and the count of over 100 colours must be beaten.
    const auto [topShare, colours] = ColourSpread(window);
    QVERIFY2(topShare < 0.97 && colours > 100,
             qPrintable(QStringLiteral("%1 %2").arg(topShare).arg(colours)));

    // The up-down control's right edge lies 6 pixels inside the tempo slider's right end.
    const QRect updown = p.sudTempoAndPitchControls->geometry();
    const QRect slider = p.ssPlaybackTempoAndPitch->geometry();
    // Both controls must share a parent so their geometries are in the same coordinates.
    QCOMPARE(p.sudTempoAndPitchControls->parentWidget(), p.ssPlaybackTempoAndPitch->parentWidget());
    // For a slider at x 100 and 300 wide, the right end is 400, so the up-down control must end at
    // 394.
    QCOMPARE(updown.x() + updown.width(), slider.x() + slider.width() - 6);
    // The labels' lengths move nothing: the arrows and the volume column stay where they are.
    const QRect volume = p.stbVolume->geometry();
    // Four tempo labels of differing length, applied one after another; each must leave the
    // captured geometries unchanged.
    for (const QString& text :
         {QStringLiteral("Playback rate: 2.00X speed up"), QStringLiteral("Playback rate: 0.50X brake"),
          QStringLiteral("Pitch: -12"), QStringLiteral("Tempo: original")}) {
        p.sslPlaybackTempoAndPitch->setText(text);
        // The volume label takes its long text only in the pitch row, so short and long volume
        // labels are both tried.
        p.sslVolume->setText(text == QLatin1String("Pitch: -12") ? QStringLiteral("Volume: muted, 100%")
                                                                 : QStringLiteral("Volume: 5%"));
        // Runs the layout now rather than on the next pass of the event loop, so the geometries
        // read next are already current.
        p.layout()->activate();
        QCOMPARE(p.sudTempoAndPitchControls->geometry(), updown);
        QCOMPARE(p.ssPlaybackTempoAndPitch->geometry(), slider);
        QCOMPARE(p.stbVolume->geometry(), volume);
        // The longest label is shown whole.
        QVERIFY(p.sslPlaybackTempoAndPitch->width() >=
                p.sslPlaybackTempoAndPitch->fontMetrics().horizontalAdvance(text));
    }

    const QString screens = qEnvironmentVariable("VELMORA_SCREENS_DIR");
    // Screenshots are taken only when the directory variable is set; otherwise the test ends here.
    if (!screens.isEmpty()) {
        fm.vstFileList->setFocus();
        QApplication::processEvents();
        QVERIFY(fm.grab().save(screens + QStringLiteral("/skin%1.png").arg(index + 1)));
        // Menu-bar action 1 is Edit, in MainMenu's order.
        QMenu* edit = fm.menuBar()->actions().at(1)->menu();
        edit->popup(fm.mapToGlobal(QPoint(60, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        // Highlights Select All so the saved picture shows a menu item in its selected colours.
        edit->setActiveAction(w.action(QStringLiteral("actSelectAll")));
        QVERIFY(edit->grab().save(screens + QStringLiteral("/skin%1-menu.png").arg(index + 1)));
        // Hidden again so the popup does not remain for the next row.
        edit->hide();
    }
}

void TestChrome::skinsDiffer() {
    // A check of the skin table alone; no window is started.
    const QVector<TSkin>& skins = BuiltInSkins();
    QCOMPARE(skins.size(), 5);
    QSet<QString> names;
    QSet<QString> looks;
    for (int i = 0; i < skins.size(); ++i) {
        const TSkin& skin = skins.at(i);
        // File names follow their position: Skin1.skn for index 0 through Skin5.skn for index 4.
        QCOMPARE(skin.FileName, QStringLiteral("Skin%1.skn").arg(i + 1));
        QVERIFY(!skin.Name.isEmpty());
        QVERIFY(!skin.StyleSheet.isEmpty());
        names.insert(skin.Name);
        // A look is the three colour names joined, such as "#rrggbb" three times; five distinct
        // looks means no two skins share all three colours.
        looks.insert(skin.Palette.cbtnface.name() + skin.Palette.cwindow.name() +
                     skin.Palette.chighlight.name());
        // Text stays readable on its background.
        const auto contrast = [](const QColor& a, const QColor& b) {
            // The difference in HSL lightness, from 0 to 255; black against white gives 255.
            return std::abs(a.lightness() - b.lightness());
        };
        // Each text colour must differ from its background by more than 120 in lightness.
        QVERIFY2(contrast(skin.Palette.cwindow, skin.Palette.cwindowtext) > 120, qPrintable(skin.Name));
        QVERIFY2(contrast(skin.Palette.cbtnface, skin.Palette.cbtntext) > 120, qPrintable(skin.Name));
        // A list's selection without the focus is drawn in cbtnface; Delete acts on it, so it must show.
        QVERIFY2(contrast(skin.Palette.cbtnface, skin.Palette.cwindow) >= 30, qPrintable(skin.Name));
        QVERIFY2(contrast(skin.Palette.cbtnface, skin.Palette.cwindowtext) > 120, qPrintable(skin.Name));
    }
    QCOMPARE(names.size(), 5);
    QCOMPARE(looks.size(), 5);
    // A light, a dark and a high-contrast skin among them.
    QVERIFY(skins.at(0).Palette.cwindow.lightness() > 200);
    QVERIFY(skins.at(1).Palette.cwindow.lightness() < 60);
    QCOMPARE(skins.at(3).Palette.cwindow, QColor(Qt::black));
    QCOMPARE(skins.at(3).Palette.cwindowtext, QColor(Qt::white));
}

void TestChrome::skinIndexOutsideTheListIsIgnored() {
    QVERIFY(w.Start());
    SkinData& skins = w.fm().chrome().skdMain();
    // Skin 3, index 2, is chosen first so that a rejected index can be seen to leave 2 in place.
    w.action(QStringLiteral("miSkin3"))->trigger();
    QSignalSpy changes(&skins, &SkinData::ChangeSkinData);
    // 5 is one past the last index, 7 further out, and -1 below the first.
    for (const int index : {5, 7, -1}) {
        skins.SetSkinIndex(index);
        QCOMPARE(skins.SkinIndex(), 2);
    }
    // The spy was made after the valid trigger, so any count here would come from an out-of-range
    // index.
    QCOMPARE(changes.size(), 0);
    QCOMPARE(qApp->styleSheet(), BuiltInSkins().at(2).StyleSheet);
}

void TestChrome::selectionColourFollowsFocus() {
    QVERIFY(StartWithLibrary());
    QVERIFY(Activate());
    TfmMain& fm = w.fm();
    // Skin 5, index 4, is used for its palette below.
    w.action(QStringLiteral("miSkin5"))->trigger();
    const SkinPalette& colours = BuiltInSkins().at(4).Palette;
    fm.vstFileList->setFocus();
    // Focus arrives through the event loop, hence the retrying check.
    QTRY_VERIFY(fm.vstFileList->hasFocus());
    // The focused list highlights in chighlight and the other in cbtnface; moving the focus must
    // swap the two.
    QCOMPARE(fm.vstFileList->palette().color(QPalette::Highlight), colours.chighlight);
    QCOMPARE(fm.vstBookList->palette().color(QPalette::Highlight), colours.cbtnface);
    fm.vstBookList->setFocus();
    QTRY_VERIFY(fm.vstBookList->hasFocus());
    QCOMPARE(fm.vstFileList->palette().color(QPalette::Highlight), colours.cbtnface);
    QCOMPARE(fm.vstBookList->palette().color(QPalette::Highlight), colours.chighlight);
}

void TestChrome::dialogsFollowTheSkin() {
    QVERIFY(w.Start());
    int calls = 0;
    // A child of the window, held in a unique_ptr so that reset can destroy it in the middle of
    // the test.
    auto dialog = std::make_unique<QDialog>(&w.fm());
    // The callback runs once at once, and again on each later skin change while the dialog lives.
    OnChangeSkinData(dialog.get(), [&calls] { ++calls; });
    QCOMPARE(calls, 1); // sized for the skin in use when it is made
    w.action(QStringLiteral("miSkin2"))->trigger();
    QCOMPARE(calls, 2);
    QCOMPARE(dialog->palette().color(QPalette::Window), BuiltInSkins().at(1).Palette.cbtnface);
    // Choosing the skin in use emits no change, so the count stays at 2.
    w.action(QStringLiteral("miSkin2"))->trigger(); // the same skin again: no change
    QCOMPARE(calls, 2);
    // Once the dialog is gone, the next change must not reach its callback, so calls stays at 2.
    dialog.reset();
    w.action(QStringLiteral("miSkin4"))->trigger();
    QCOMPARE(calls, 2);
    // A window made after the change takes the skin in use.
    QDialog later;
    QCOMPARE(later.palette().color(QPalette::Window), BuiltInSkins().at(3).Palette.cbtnface);
    QCOMPARE(later.palette().color(QPalette::WindowText), BuiltInSkins().at(3).Palette.cbtntext);
}

void TestChrome::keyRules_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("rowMove");    // how the focused list's current row moves
    QTest::addColumn<int>("volumeMove"); // how the volume moves
    QTest::addColumn<double>("tempo");   // the book's tempo afterwards

    // Modifiers are kept as ints because the column is int; keyRules casts them back.
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    // Arrow keys, with or without Ctrl or Shift, move the current row of a focused list and
    // nothing else.
    QTest::newRow("file list: Down moves in the list")
        << "vstFileList" << int(Qt::Key_Down) << none << 1 << 0 << 1.0;
    QTest::newRow("file list: Ctrl+Down moves in the list")
        << "vstFileList" << int(Qt::Key_Down) << int(Qt::ControlModifier) << 1 << 0 << 1.0;
    QTest::newRow("book list: Shift+Down moves in the list")
        << "vstBookList" << int(Qt::Key_Down) << shift << 1 << 0 << 1.0;
    QTest::newRow("book list: Up moves in the list")
        << "vstBookList" << int(Qt::Key_Up) << none << -1 << 0 << 1.0;
    // On the position slider, Up and Down change the volume by 1, and Shift+Up raises the tempo by
    // 1 percent, from 1.0 to 1.01.
    QTest::newRow("position slider: Down is Volume Down")
        << "ssTrackPos" << int(Qt::Key_Down) << none << 0 << -1 << 1.0;
    QTest::newRow("position slider: Up is Volume Up")
        << "ssTrackPos" << int(Qt::Key_Up) << none << 0 << 1 << 1.0;
    QTest::newRow("position slider: Shift+Up is Speed Up")
        << "ssTrackPos" << int(Qt::Key_Up) << shift << 0 << 0 << 1.01;
    // Three rows for each of four keys, 12 rows in all, in which the sliders must ignore Left,
    // Right, Home and End.
    for (const auto& [name, key] : {std::pair{"Left", Qt::Key_Left}, std::pair{"Right", Qt::Key_Right},
                                    std::pair{"Home", Qt::Key_Home}, std::pair{"End", Qt::Key_End}}) {
        QTest::addRow("position slider: %s does nothing", name)
            << "ssTrackPos" << int(key) << none << 0 << 0 << 1.0;
        QTest::addRow("tempo slider: %s does nothing", name)
            << "ssPlaybackTempoAndPitch" << int(key) << none << 0 << 0 << 1.0;
        QTest::addRow("tempo slider: Ctrl+%s does nothing", name)
            << "ssPlaybackTempoAndPitch" << int(key) << int(Qt::ControlModifier) << 0 << 0 << 1.0;
    }
}

void TestChrome::keyRules() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, rowMove);
    QFETCH(int, volumeMove);
    QFETCH(double, tempo);

    QVERIFY(StartWithLibrary());
    QVERIFY(Activate());
    TfmMain& fm = w.fm();
    TransportPanel& p = w.panel();
    // Nothing plays: Back and Fwd are disabled, so Left and Right are no shortcuts.
    QVERIFY(!w.action(QStringLiteral("miBack"))->isEnabled());
    QVERIFY(!w.action(QStringLiteral("miForward"))->isEnabled());

    QWidget* target = fm.findChild<QWidget*>(focus);
    QVERIFY(target != nullptr);
    auto* list = qobject_cast<QTreeView*>(target);
    // Starting at row 1, the middle of three rows, lets Up and Down both move.
    if (list != nullptr) {
        list->setCurrentIndex(list->model()->index(1, 0));
    }
    // qobject_cast gives null for the lists, so only slider targets get the slider checks.
    auto* slider = qobject_cast<SkinSliderBase*>(target);
    if (slider == p.ssTrackPos) {
        // The position slider is disabled while nothing plays, as the comment above says, so it is
        // enabled here to take the focus.
        slider->setEnabled(true); // to take the focus at all
    }
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // The volume and slider values before the key, which the checks below measure moves from.
    const int volumeBefore = p.stbVolume->Value();
    const int sliderBefore = slider != nullptr ? slider->Value() : 0;

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (list != nullptr) {
        QCOMPARE(list->currentIndex().row(), 1 + rowMove);
    }
    // Only rows that leave the tempo at 1.0 require the slider's value to stay put; the Shift+Up
    // row checks the tempo instead.
    if (slider != nullptr && tempo == 1.0) {
        QCOMPARE(slider->Value(), sliderBefore);
    }
    QCOMPARE(p.stbVolume->Value(), volumeBefore + volumeMove);
    // An exact double comparison against the row's tempo, 1.0 or 1.01.
    QCOMPARE(w.state().Player.TempoFactor, tempo);
}

void TestChrome::freeSpotOfThePanelFocusesTheTempoSlider() {
    QVERIFY(StartWithLibrary());
    QVERIFY(Activate());
    TfmMain& fm = w.fm();
    fm.vstFileList->setFocus();
    QTRY_VERIFY(fm.vstFileList->hasFocus());
    // A click 2 pixels below the panel's top edge, at its horizontal centre, after which the focus
    // must land on the tempo slider.
    QTest::mouseClick(fm.spControls, Qt::LeftButton, {}, QPoint(fm.spControls->width() / 2, 2));
    QTRY_VERIFY(w.panel().ssPlaybackTempoAndPitch->hasFocus());
}

void TestChrome::splitterFloor_data() {
    QTest::addColumn<int>("first");    // a width set by dragging first
    QTest::addColumn<int>("drag");     // the width the drag aims at
    QTest::addColumn<int>("expected"); // the left pane's width afterwards
    // The first drag sets a known starting width and the second aims at the target. A drag below
    // 397 stops at 397, while wider targets are taken as they are, up to 900 in this 1300-pixel
    // window.
    QTest::newRow("narrower than 397 stops at 397") << 500 << 300 << 397;
    QTest::newRow("a pixel below 397") << 397 << 396 << 397;
    QTest::newRow("397 exactly") << 500 << 397 << 397;
    QTest::newRow("wider is accepted") << 397 << 640 << 640;
    QTest::newRow("no upper limit but the window") << 397 << 900 << 900;
}

void TestChrome::splitterFloor() {
    QFETCH(int, first);
    QFETCH(int, drag);
    QFETCH(int, expected);
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    // 1300 pixels wide so a 900-pixel pane still fits beside the file list.
    fm.resize(1300, 700);
    // The resize may go through the window system, so the width is awaited rather than read at
    // once.
    QTRY_COMPARE(fm.width(), 1300);
    DragSplitterTo(first);
    QCOMPARE(fm.spLeft->width(), first);
    DragSplitterTo(drag);
    QCOMPARE(fm.spLeft->width(), expected);
    // The chrome's recorded width must agree with what the splitter shows.
    QCOMPARE(fm.chrome().LeftPaneWidth(), expected);
    // The threshold of the static check: 396 is refused and 397 allowed.
    QVERIFY(!WindowChrome::ssMainCanResize(396));
    QVERIFY(WindowChrome::ssMainCanResize(397));
}

void TestChrome::leftPaneKeepsItsWidth() {
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    fm.resize(1000, 600);
    // A pane of 520 within a 1000-pixel window.
    DragSplitterTo(520);
    QCOMPARE(fm.spLeft->width(), 520);
    // Both wider and narrower windows than the first; the pane keeps 520 and the file list takes
    // the rest.
    for (const int width : {1400, 800, 1100}) {
        fm.resize(width, 600);
        QTRY_COMPARE(fm.width(), width);
        QCOMPARE(fm.spLeft->width(), 520);
        // At 1400 wide the file list must be 1400 minus 520 minus the handle's width.
        QCOMPARE(fm.spFileList->width(), width - 520 - fm.ssMain->handleWidth());
    }
}

void TestChrome::restoreRule_data() {
    QTest::addColumn<bool>("fromMaximized"); // else from minimised
    QTest::addColumn<int>("wideWidth");      // the window's width before minimising (maximised: the screen's)
    QTest::addColumn<int>("leftPane");       // the left pane's width set by dragging then
    QTest::addColumn<int>("normalWidth");    // the width the window returns to
    QTest::addColumn<int>("expected");       // the left pane's width afterwards
    QTest::addColumn<bool>("roomy");         // whether the file list has its room beside it then
    // On a 900-pixel normal window the rule flips between 889 and 890: a pane of 889 is kept,
    // while 890 or 1300 is put back to 397. Minimised rows on a 1000-pixel window reset 1200 and
    // keep 700.
    QTest::newRow("maximised, pane beyond the normal window") << true << 1600 << 1300 << 900 << 397 << true;
    QTest::newRow("maximised, file list just out of sight") << true << 1600 << 890 << 900 << 397 << true;
    // The rule leaves it; the splitter squeezes it for the file list's least width, until there is room.
    QTest::newRow("maximised, file list one pixel in sight") << true << 1600 << 889 << 900 << 889 << false;
    QTest::newRow("maximised, pane fits") << true << 1600 << 600 << 900 << 600 << true;
    QTest::newRow("minimised, pane beyond the window") << false << 1500 << 1200 << 1000 << 397 << true;
    QTest::newRow("minimised, pane fits") << false << 1500 << 700 << 1000 << 700 << true;
}

void TestChrome::restoreRule() {
    QFETCH(bool, fromMaximized);
    QFETCH(int, wideWidth);
    QFETCH(int, leftPane);
    QFETCH(int, normalWidth);
    QFETCH(int, expected);
    QFETCH(bool, roomy);
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    // A known normal geometry, to which the window returns at the end.
    fm.setGeometry(40, 30, normalWidth, 600);
    QTRY_COMPARE(fm.width(), normalWidth);
    // The status bar's size grip is on while the window has its normal size.
    QVERIFY(fm.ssbMain->isSizeGripEnabled());

    // The wide window, where the user widens the left pane.
    if (fromMaximized) {
        fm.showMaximized();
        QTRY_VERIFY(fm.isMaximized());
        // A maximised width must exceed 1600 here, which needs a screen wider than that.
        QTRY_VERIFY(fm.width() > wideWidth);
        // The size grip is off while the window is maximised.
        QVERIFY(!fm.ssbMain->isSizeGripEnabled()); // dsfMainMaximize
    } else {
        fm.resize(wideWidth, 700);
        QTRY_COMPARE(fm.width(), wideWidth);
    }
    DragSplitterTo(leftPane);
    QCOMPARE(fm.spLeft->width(), leftPane);
    // Minimised rows minimise only after the drag, so the pane width is set on the wide window.
    if (!fromMaximized) {
        fm.showMinimized();
        QTRY_VERIFY(fm.isMinimized());
    }

    // Back to the normal size; the desktop reports the state, then the size.
    fm.showNormal();
    QTRY_VERIFY(!fm.isMaximized() && !fm.isMinimized());
    // The normal geometry is set again after the state change, as the desktop would report it.
    fm.setGeometry(40, 30, normalWidth, 600);
    QTRY_COMPARE(fm.width(), normalWidth);
    // The rule's verdict, which holds even while the splitter shows the pane narrower.
    QCOMPARE(fm.chrome().LeftPaneWidth(), expected);
    if (roomy) {
        QCOMPARE(fm.spLeft->width(), expected);
    } else {
        // In the squeezed row the pane shows narrower than 889; widening the window by 400 gives
        // the file list room, and the pane reaches 889.
        QVERIFY(fm.spLeft->width() < expected);
        fm.resize(normalWidth + 400, 600);
        QTRY_COMPARE(fm.spLeft->width(), expected);
    }
    // The file list's left edge must lie inside the window in every row.
    QVERIFY(fm.spFileList->x() < fm.width());
    QVERIFY(fm.ssbMain->isSizeGripEnabled()); // dsfMainRestore
}

void TestChrome::statusBarToggle() {
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    QAction* item = w.action(QStringLiteral("miStatusBar"));
    QVERIFY(fm.ssbMain->isVisible());
    // The status bar starts shown and its item checked, so the first trigger hides it.
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!fm.ssbMain->isVisible());
    // The files get the room.
    QTRY_VERIFY(fm.ssMain->geometry().bottom() > fm.height() - 10);
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(fm.ssbMain->isVisible());
}

void TestChrome::appHint_data() {
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shown");
    // The text after the first bar is shown. A hint without a bar is shown whole, and a hint whose
    // long part is empty shows an empty text, not the short part.
    QTest::newRow("short and long")
        << "Run Pellmoor|Launch the Pellmoor to get some free audio books from the Web"
        << "Launch the Pellmoor to get some free audio books from the Web";
    QTest::newRow("one text") << "Stop the playback"
                              << "Stop the playback";
    // Only the first bar splits, so "a|b|c" shows "b|c".
    QTest::newRow("after the first bar only") << "a|b|c"
                                              << "b|c";
    QTest::newRow("empty long part") << "Tip|"
                                     << "";
}

void TestChrome::appHint() {
    QFETCH(QString, hint);
    QFETCH(QString, shown);
    QVERIFY(w.Start());
    // Called directly, with no hover involved.
    w.fm().ShowAppHint(hint);
    QCOMPARE(w.fm().sspHint->text(), shown);
}

void TestChrome::hoverShowsTheLongHint_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hint");
    QTest::newRow("menu button") << "smsbtSortingMenu"
                                 << "Click to open the sorting menu";
    QTest::newRow("button of an action") << "ssbtPlaySelectedAbook"
                                         << "Play the selected audiobook";
    QTest::newRow("split button") << "smsbtAddFile"
                                  << "Add one or more files to the list";
}

void TestChrome::hoverShowsTheLongHint() {
    QFETCH(QString, button);
    QFETCH(QString, hint);
    QVERIFY(w.Start());
    auto* target = w.fm().findChild<QToolButton*>(button);
    QVERIFY(target != nullptr);
    // The pointer first rests on the file list so that the move onto the button enters it from
    // elsewhere.
    QTest::mouseMove(w.fm().vstFileList->viewport());
    QTest::mouseMove(target);
    // The hint arrives through events, so it is awaited.
    QTRY_COMPARE(w.fm().sspHint->text(), hint);
}

void TestChrome::icons_data() {
    QTest::addColumn<QString>("name");
    // The size each icon is drawn at: 16 for toolbar images, 24 for the transport buttons, 32 for
    // play and pause, and 48 for the program picture.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("inSkinColours");
    for (const char* name : {"pngLibrary", "pngMisc", "pngPlay", "pngNew", "pngDelete", "pngAdd",
                             "pngSelection", "pngSort", "PLAY", "PAUSE"}) {
        QTest::addRow("%s", name) << QString::fromLatin1(name) << 16 << true;
    }
    for (const char* name : {"previous", "stop", "next", "volume", "mute", "timer", "pellmoor"}) {
        QTest::addRow("%s", name) << QString::fromLatin1(name) << 24 << true;
    }
    for (const char* name : {"play", "pause"}) {
        QTest::addRow("%s", name) << QString::fromLatin1(name) << 32 << true;
    }
    // The only row whose icon must look the same in every skin.
    QTest::newRow("pngMain") << "pngMain" << 48 << false;
}

void TestChrome::icons() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(bool, inSkinColours);
    QVERIFY(StartOnce());
    const QIcon icon = ChromeIcon(name);
    // The icon must report the very name it was asked for.
    QCOMPARE(icon.name(), name);
    QImage looks[2];
    for (int skin = 0; skin < 2; ++skin) {
        // Round 0 uses skin 1, the light one, and round 1 skin 2, the dark one, as skinsDiffer
        // requires them to be.
        w.action(QStringLiteral("miSkin%1").arg(skin == 0 ? 1 : 2))->trigger();
        // Drawn at 1x and at 2x, each at its full size and with something on it.
        for (const qreal scale : {1.0, 2.0}) {
            // At scale 2.0 a 16-pixel icon must come out 32×32 device pixels.
            const QPixmap image = icon.pixmap(QSize(size, size), scale);
            QCOMPARE(image.size(), QSize(size, size) * scale);
            const QImage pixels = image.toImage();
            int opaque = 0;
            for (int y = 0; y < pixels.height(); ++y) {
                for (int x = 0; x < pixels.width(); ++x) {
                    // Only fully opaque pixels count.
                    opaque += qAlpha(pixels.pixel(x, y)) == 255 ? 1 : 0;
                }
            }
            // At least a twentieth of the pixels must be opaque; at 16×16 that is 256 / 20 = 12
            // pixels, by integer division.
            QVERIFY2(opaque >= pixels.width() * pixels.height() / 20, qPrintable(QString::number(opaque)));
        }
        // The 1x image is kept for each skin, for the comparison after the loop.
        looks[skin] = icon.pixmap(QSize(size, size), 1.0).toImage();
    }
    // The light and the dark skin draw it in their own colours; the program picture keeps its own.
    QCOMPARE(looks[0] != looks[1], inSkinColours);
}

void TestChrome::iconsDrawnAhead_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("skinAhead"); // the skin in use when the icon is drawn ahead
    QTest::addColumn<int>("skinShown"); // the skin in use when it is shown
    // In the last row the icon is prepared under skin 1 and shown under skin 2, so the prepared
    // image must not be what is shown.
    QTest::newRow("transport") << "previous" << 24 << int(QIcon::Normal) << 1 << 1;
    QTest::newRow("toolbar, disabled") << "pngAdd" << 16 << int(QIcon::Disabled) << 2 << 2;
    QTest::newRow("program picture") << "pngMain" << 48 << int(QIcon::Normal) << 1 << 1;
    QTest::newRow("menu bar colours") << "tray" << 16 << int(QIcon::Normal) << 4 << 4;
    QTest::newRow("skin changed in between") << "play" << 32 << int(QIcon::Normal) << 1 << 2;
}

void TestChrome::iconsDrawnAhead() {
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, mode);
    QFETCH(int, skinAhead);
    QFETCH(int, skinShown);
    QVERIFY(StartOnce());
    const QIcon icon = ChromeIcon(name);
    const QSize extent(size, size);
    // The reference is drawn on the spot, in the skin it will be shown in.
    w.action(QStringLiteral("miSkin%1").arg(skinShown))->trigger();
    // Cleared so the reference is freshly drawn rather than taken from the cache.
    QPixmapCache::clear();
    const QImage drawn = icon.pixmap(extent, QIcon::Mode(mode)).toImage();

    // Cleared again so the later comparison cannot simply reuse the reference.
    QPixmapCache::clear();
    w.action(QStringLiteral("miSkin%1").arg(skinAhead))->trigger();
    // A name that is not one of ours is passed over.
    PrepareChromeIcons({{name, extent, QIcon::Mode(mode)}, {QStringLiteral("document-open"), extent}});
    // The preparation must finish before the skin changes and the icon is drawn again.
    WaitForPreparedChromeIcons();
    w.action(QStringLiteral("miSkin%1").arg(skinShown))->trigger();
    // The same pixels as drawn on the spot, in the skin in use when shown.
    QCOMPARE(icon.pixmap(extent, QIcon::Mode(mode)).toImage(), drawn);
    // Leaves skin 1 in use when the row ends.
    w.action(QStringLiteral("miSkin1"))->trigger();
}

void TestChrome::iconsOfTheWindow() {
    QVERIFY(w.Start());
    TransportPanel& p = w.panel();
    // Both the application and the window carry the program picture.
    QCOMPARE(QApplication::windowIcon().name(), QStringLiteral("pngMain"));
    QCOMPARE(w.fm().windowIcon().name(), QStringLiteral("pngMain"));
    QCOMPARE(p.ssbtPlayPause->icon().name(), QStringLiteral("play"));
    QCOMPARE(p.ssbtPrev->icon().name(), QStringLiteral("previous"));
    QCOMPARE(p.ssbtStop->icon().name(), QStringLiteral("stop"));
    QCOMPARE(p.ssbtNext->icon().name(), QStringLiteral("next"));
    QCOMPARE(p.ssbtMute->icon().name(), QStringLiteral("volume"));
    QCOMPARE(p.ssbtTimer->icon().name(), QStringLiteral("timer"));
    // Play and pause are drawn at 32 pixels; the other transport buttons at 24.
    QCOMPARE(p.ssbtPlayPause->iconSize(), QSize(32, 32));
    QCOMPARE(p.ssbtStop->iconSize(), QSize(24, 24));
    // Image 1 switches both the button and the actPlayPause action to the pause icon; image 0
    // switches them back to play.
    p.SetPlayPauseImage(1);
    QCOMPARE(p.ssbtPlayPause->icon().name(), QStringLiteral("pause"));
    QCOMPARE(w.action(QStringLiteral("actPlayPause"))->icon().name(), QStringLiteral("pause"));
    p.SetPlayPauseImage(0);
    QCOMPARE(p.ssbtPlayPause->icon().name(), QStringLiteral("play"));
    // The mute button shows the muted image while it is down.
    const QImage up = p.ssbtMute->icon().pixmap(QSize(16, 16), 1.0, QIcon::Normal, QIcon::Off).toImage();
    const QImage down = p.ssbtMute->icon().pixmap(QSize(16, 16), 1.0, QIcon::Normal, QIcon::On).toImage();
    QVERIFY(up != down);
}

void TestChrome::alwaysOnTop() {
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    QAction* item = w.action(QStringLiteral("miAlwaysOnTop"));
    // Always on Top starts off.
    QVERIFY(!fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The flag must reach the native window handle as well as the widget's own flags.
    QVERIFY(fm.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // Neither hidden nor moved by the change.
    QVERIFY(fm.isVisible());
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!fm.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(fm.isVisible());
}

void TestChrome::trayRoundTrip() {
    // The tray check is replaced before Start.
    TrayAvailability() = &TrayShown;
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    WindowChrome& chrome = fm.chrome();
    QSystemTrayIcon* tray = chrome.tiMain();
    QCOMPARE(tray->objectName(), QStringLiteral("tiMain"));
    QCOMPARE(tray->toolTip(), QStringLiteral("Velmora"));
    QVERIFY(!tray->icon().isNull());
    // The tray icon stays hidden while the window is shown.
    QVERIFY(!tray->isVisible());

    // The button in the menu bar's right corner.
    auto* button = qobject_cast<QToolButton*>(fm.menuBar()->cornerWidget(Qt::TopRightCorner));
    QCOMPARE(button, chrome.MinimizeToTrayButton());
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Sending the window to the tray hides the window and shows the icon.
    QTRY_VERIFY(!fm.isVisible());
    QVERIFY(tray->isVisible());

    // A click on the icon brings the window back, and the icon goes.
    QSignalSpy restored(&chrome, &WindowChrome::RestoredFromTray);
    // The signal is emitted directly, as a left click on the icon would.
    emit tray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(fm.isVisible());
    QVERIFY(!fm.isMinimized());
    QVERIFY(!tray->isVisible());
    QCOMPARE(restored.size(), 1);

    // A window maximised before comes back maximised; a context-menu click does not restore.
    fm.showMaximized();
    chrome.MinimizeToTray();
    QTRY_VERIFY(!fm.isVisible());
    // A context-menu activation must leave the window hidden.
    emit tray->activated(QSystemTrayIcon::Context);
    QVERIFY(!fm.isVisible());
    // A double-click restores the window, still maximised, and the restore signal has fired twice
    // in all.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY(fm.isVisible());
    QVERIFY(fm.isMaximized());
    QCOMPARE(restored.size(), 2);
}

void TestChrome::withoutTrayTheWindowMinimises() {
    TrayAvailability() = &NoTray;
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    // With no tray, the same button only minimises: the window stays visible and the tray icon is
    // not shown.
    fm.chrome().MinimizeToTrayButton()->click();
    QTRY_VERIFY(fm.isMinimized());
    QVERIFY(fm.isVisible());
    QVERIFY(!fm.chrome().tiMain()->isVisible());
    // RestoreFromTray brings the window back on this path too.
    fm.chrome().RestoreFromTray();
    QTRY_VERIFY(!fm.isMinimized());
    QVERIFY(fm.isVisible());
}

void TestChrome::exitCloses() {
    QVERIFY(w.Start());
    QVERIFY(w.fm().isVisible());
    // The trigger acts at once, so the window is hidden by the time it returns.
    w.action(QStringLiteral("miExit"))->trigger();
    QVERIFY(!w.fm().isVisible());
}

// A maximised window must be wider than a normal one.
VELMORA_DESKTOP_TEST_MAIN(TestChrome)

#include "tst_chrome.moc"
