#include "ui/mainwindow/chrome/windowlayout.h"

#include "common/inifile.h"
#include "common/preferences.h"
#include "ui/kit/skins.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/mainwindow.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace velmora {

namespace {

constexpr int DefaultWidth = 777;
constexpr int DefaultHeight = 480;
constexpr int DefaultSplitterPos = 397;

const QString& Section() {
    static const QString section = QString::fromLatin1(PreferencesSection);
    return section;
}

QRect ScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, DefaultWidth, DefaultHeight);
}

// The place that centres an extent on the screen; the half rounds toward zero.
int Centred(int screenOrigin, int screenExtent, int extent) {
    return screenOrigin + (screenExtent - extent) / 2;
}

// The area of all screens together that windows may take.
QRect DesktopRoom() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableVirtualGeometry() : QRect(0, 0, DefaultWidth, DefaultHeight);
}

bool OnSomeScreen(const QRect& bounds) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        return true;
    }
    for (const QScreen* screen : screens) {
        if (screen->availableGeometry().intersects(bounds)) {
            return true;
        }
    }
    return false;
}

} // namespace

int StoredSkinIndex() {
    if (!QFileInfo(IniPath).isFile()) {
        return 0;
    }
    const int index = IniFile(IniPath).readInteger(Section(), u"SkinIndex", 0);
    return index >= 0 && index < BuiltInSkins().size() ? index : 0;
}

void LoadWindowPreferences(TfmMain& fm) {
    const QRect screen = ScreenGeometry();
    // No settings file: centred at the design size, everything else as designed.
    if (!QFileInfo(IniPath).isFile()) {
        fm.setGeometry(Centred(screen.x(), screen.width(), fm.width()),
                       Centred(screen.y(), screen.height(), fm.height()), fm.width(), fm.height());
        return;
    }
    // A fresh object reads the file as it is on disk now.
    const IniFile ini(IniPath);
    const QString& section = Section();

    // The normal bounds, of the window's inside (the frame is the desktop's and differs between
    // desktops). The window is not visible yet, so placing it does not show it. A size beyond the screens
    // is clamped to them: a window of 2147483647 pixels made the window system and the program run out of
    // memory at every start.
    const QRect room = DesktopRoom();
    const int width = std::clamp(ini.readInteger(section, u"Width", DefaultWidth), fm.minimumWidth(),
                                 std::max(room.width(), fm.minimumWidth()));
    const int height = std::clamp(ini.readInteger(section, u"Height", DefaultHeight), fm.minimumHeight(),
                                  std::max(room.height(), fm.minimumHeight()));
    int left = ini.readInteger(section, u"Left", Centred(screen.x(), screen.width(), width));
    int top = ini.readInteger(section, u"Top", Centred(screen.y(), screen.height(), height));
    // A window stored on a screen that is gone would open where nobody can see or reach it; like the
    // desktop that placed it before, we bring such a window onto the screen, centred.
    if (!OnSomeScreen(QRect(left, top, width, height))) {
        left = Centred(screen.x(), screen.width(), width);
        top = Centred(screen.y(), screen.height(), height);
    }
    fm.setGeometry(left, top, width, height);

    // Maximised over those bounds, so that restoring returns to them.
    if (ini.readBool(section, u"Maximized", false)) {
        fm.setWindowState(fm.windowState() | Qt::WindowMaximized);
    }

    // The left pane.
    WindowChrome& chrome = fm.chrome();
    chrome.SetLeftPaneWidth(ini.readInteger(section, u"SplitterPos", DefaultSplitterPos));

    // The skin, set directly (an index outside the list leaves the design skin), and its item checked.
    chrome.skdMain().SetSkinIndex(ini.readInteger(section, u"SkinIndex", 0));
    chrome.CheckSkinItem(chrome.skdMain().SkinIndex());

    // The three toggles that differ from their design state are clicked: the item flips its check and
    // its handler applies the setting.
    if (ini.readBool(section, u"AlwaysOnTop", false)) {
        fm.action(QStringLiteral("miAlwaysOnTop"))->trigger();
    }
    if (ini.readBool(section, u"CountdownMode", false)) {
        fm.action(QStringLiteral("miCountdownMode"))->trigger();
    }
    if (!ini.readBool(section, u"ShowStatusBar", true)) {
        fm.action(QStringLiteral("miStatusBar"))->trigger();
    }
    // The panel's layout places the stream labels and the up-down control for the skin in use.
}

void SaveWindowPreferences(TfmMain& fm) {
    try {
        IniFile ini(IniPath);
        const QString& section = Section();
        const bool maximized = fm.isMaximized();
        // While maximised, the bounds the window returns to.
        QRect bounds = fm.geometry();
        if (maximized && fm.normalGeometry().isValid()) {
            bounds = fm.normalGeometry();
        }
        ini.writeInteger(section, u"Left", bounds.x());
        ini.writeInteger(section, u"Top", bounds.y());
        ini.writeInteger(section, u"Width", bounds.width());
        ini.writeInteger(section, u"Height", bounds.height());
        ini.writeBool(section, u"Maximized", maximized);
        ini.writeInteger(section, u"SplitterPos", fm.chrome().LeftPaneWidth());
        ini.writeInteger(section, u"SkinIndex", fm.chrome().skdMain().SkinIndex());
        ini.writeBool(section, u"AlwaysOnTop", fm.action(QStringLiteral("miAlwaysOnTop"))->isChecked());
        ini.writeBool(section, u"CountdownMode", fm.action(QStringLiteral("miCountdownMode"))->isChecked());
        ini.writeBool(section, u"ShowStatusBar", fm.action(QStringLiteral("miStatusBar"))->isChecked());
    } catch (...) {
        // A settings file we cannot write costs the user only this run's layout.
    }
}

} // namespace velmora
