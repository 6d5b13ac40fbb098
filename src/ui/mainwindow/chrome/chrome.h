#pragma once

#include <QObject>
#include <Qt>
#include <span>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QToolButton;

namespace velmora {

class SkinData;
class TfmMain;

// The toolbars above the two lists: each button, left to right, as (toolbar, name, kind, image, action
// or hint, menu). A split button runs its action with its face and opens its menu with its arrow; a
// menu button only opens its menu.
enum class ToolButtonKind { Split, Menu, Plain, Spacer };
struct ToolButtonSpec {
    const char* toolbar;
    const char* name;
    ToolButtonKind kind;
    const char* image;
    const char* actionOrHint; // the action's name for split and plain buttons, the hint for menu buttons
    const char* menu;
};
std::span<const ToolButtonSpec> ToolButtons();

// The toolbars' drop-down menus: entries by action name, "-" for a separator.
struct ToolMenuSpec {
    const char* name;
    std::span<const char* const> entries;
};
std::span<const ToolMenuSpec> ToolMenus();

// Whether the desktop shows tray icons. A test puts in an answer of its own; the program asks Qt.
using TrayAvailabilityFn = bool (*)();
TrayAvailabilityFn& TrayAvailability();

// The frame of the main window: toolbars and their menus, the skins and what a change of skin does to
// the lists, the status bar, Always on Top, the splitter's and the restore rules, and the tray icon with
// the minimise-to-tray button in the menu bar's corner.
class WindowChrome : public QObject {
    Q_OBJECT
public:
    explicit WindowChrome(TfmMain& fm);
    ~WindowChrome() override;

    SkinData& skdMain() const { return *m_skinData; }
    QSystemTrayIcon* tiMain() const { return m_tray; }
    QToolButton* MinimizeToTrayButton() const { return m_trayButton; }
    QMenu* toolMenu(const char* name) const;

    // Has the icons the window's first paint shows drawn ahead, on a thread of their own, in the skin
    // in use (which the stored layout has set by now).
    void PrepareFirstPaintIcons();
    // miSkin1Click, shared by the five skin items: selects the item's skin (its Tag) and checks it.
    void miSkin1Click(QAction* item);
    // Checks the skin item of index without running its click (the start restores the skin directly).
    void CheckSkinItem(int index);
    // saMainChangeSkinData: the list colours of the skin in use, on the book list and the file list.
    void saMainChangeSkinData();
    void miStatusBarClick();
    void miAlwaysOnTopClick();

    // The splitter: a new width of the left pane below 397 pixels is refused.
    static bool ssMainCanResize(int newWidth);
    // The width of spLeft as the user or the start set it. The window keeps it when it is resized; only
    // a window too narrow for it squeezes the pane, and the pane gets its width back when there is room.
    int LeftPaneWidth() const { return m_leftPaneWidth; }
    void SetLeftPaneWidth(int width);

    // The window's state changed (Qt's WindowStateChange): maximised, or restored to its normal size.
    void WindowStateChanged(Qt::WindowStates oldState);
    void dsfMainRestore();
    void dsfMainMaximize();

    void MinimizeToTray();
    // Brings the window back as the tray icon does: shown, not minimised, in front; the icon goes.
    void RestoreFromTray();

signals:
    // dsfMainRestoreFromTray: the window came back from the tray.
    void RestoredFromTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBars();
    void BuildSkinItems();
    void BuildTray();
    void SetIcons();
    void ApplyLeftPaneWidth();
    // The restore rule: a left pane that would push the file list out of the window goes back to 397.
    void CheckRestoredLayout();
    void SetStaysOnTop(bool onTop);
    // The transport display's secondary labels draw in a palette role that style sheets do not reach.
    void ApplyPanelColours();

    TfmMain& m_fm;
    SkinData* m_skinData = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QToolButton* m_trayButton = nullptr;
    int m_leftPaneWidth = 0;
    bool m_restorePending = false;
    int m_restoredFromWidth = 0;
};

} // namespace velmora
