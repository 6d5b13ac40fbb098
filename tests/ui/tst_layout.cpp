// The main window's layout between runs: where it stands and how big it is, maximised or not, the left
// pane, the skin and the three view toggles, as the settings file keeps them; and a failed start that
// leaves the stored layout alone.

#include "windowfixture.h"

#include "common/inifile.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "ui/kit/skins.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/chrome/windowlayout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every layout key this file reads or writes lives in this one settings section.
const QString Section = QString::fromLatin1(PreferencesSection);

// The order matters: storedLayoutIsApplied and failedStartKeepsTheStoredLayout build value lists
// whose entries match these ten keys index by index.
const QStringList WindowKeys = {"Left",        "Top",       "Width",       "Height",        "Maximized",
                                "SplitterPos", "SkinIndex", "AlwaysOnTop", "CountdownMode", "ShowStatusBar"};

QString Stored(const QString& key) {
    return IniFile(GetIniPath()).readString(Section, key, QStringLiteral("<none>"));
}

// Writes one key before the fixture starts the window, so the start loads it as stored layout.
void Store(const QString& key, const QString& value) {
    IniFile(GetIniPath()).writeString(Section, key, value);
}

// The clamping and placement tests first assert that this is 1920 by 1200 at the origin, since
// their expected numbers are computed from it.
QRect Screen() {
    return QGuiApplication::primaryScreen()->geometry();
}

// Samples one pixel 6 pixels in from the viewport's bottom-right corner; the tests compare it with
// the skin's cwindow colour, so that spot must show the list background.
QColor ListBackground(QTreeView* list) {
    const QImage viewport = list->viewport()->grab().toImage();
    return QColor(viewport.pixel(viewport.width() - 6, viewport.height() - 6));
}

// Looks up the action by its object name through the fixture and reports its check state.
bool Checked(const WindowFixture& w, const char* name) {
    return w.action(QLatin1String(name))->isChecked();
}

} // namespace

// One fixture serves every test; QtTest calls init before and cleanup after each test function and
// each data row, so every row starts from a fresh SetUp.
class TestLayout : public QObject {
    Q_OBJECT

    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    // First, while the process has not styled a window yet: that start is where a list kept the
    // design skin's colours.
    void bothListsStartInTheStoredSkin();
    void withoutSettingsFileTheDesignStays();
    void missingOrUnreadableKeys_data();
    void missingOrUnreadableKeys();
    void storedLayoutIsApplied_data();
    void storedLayoutIsApplied();
    void closingWhileMaximizedKeepsTheNormalBounds();
    void placeOffEveryScreen_data();
    void placeOffEveryScreen();
    void sizeBeyondTheScreensIsClamped_data();
    void sizeBeyondTheScreensIsClamped();
    void changesSurviveARestart_data();
    void changesSurviveARestart();
    void failedStartKeepsTheStoredLayout_data();
    void failedStartKeepsTheStoredLayout();
    void unwritableSettingsAreNoFailure();
};

// Builds TfmMain directly and applies LoadWindowPreferences, without the fixture's start, after
// the settings file was removed and preferences re-initialised.
void TestLayout::withoutSettingsFileTheDesignStays() {
    QFile::remove(GetIniPath());
    InitPreferences();
    // Re-initialising preferences alone must not create the file.
    QVERIFY(!QFileInfo::exists(IniPath));
    TfmMain fm;
    const QSize design = fm.size();
    LoadWindowPreferences(fm);

    // Centred at the design size; the halves round toward zero.
    QCOMPARE(fm.size(), design);
    // Integer division truncates: with a 777 by 480 window on a 1920 by 1200 screen, x is
    // (1920-777)/2 = 571 and y is (1200-480)/2 = 360.
    QCOMPARE(fm.geometry().x(), Screen().x() + (Screen().width() - design.width()) / 2);
    QCOMPARE(fm.geometry().y(), Screen().y() + (Screen().height() - design.height()) / 2);
    QVERIFY(!fm.windowState().testFlag(Qt::WindowMaximized));
    // Everything else as designed.
    QCOMPARE(fm.chrome().LeftPaneWidth(), 397);
    QCOMPARE(fm.chrome().skdMain().SkinIndex(), 0);
    QVERIFY(fm.action(QStringLiteral("miSkin1"))->isChecked());
    QVERIFY(fm.action(QStringLiteral("miStatusBar"))->isChecked());
    QVERIFY(!fm.ssbMain->isHidden());
    QVERIFY(!fm.action(QStringLiteral("miAlwaysOnTop"))->isChecked());
    QVERIFY(!fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!fm.action(QStringLiteral("miCountdownMode"))->isChecked());
    // Loading never makes the file.
    QVERIFY(!QFileInfo::exists(IniPath));
}

// Each row lists raw key=value lines and the size the window should get; the place is always
// expected centred.
void TestLayout::missingOrUnreadableKeys_data() {
    QTest::addColumn<QStringList>("keys"); // key=value lines written before the start
    QTest::addColumn<QSize>("size");
    QTest::newRow("no window keys") << QStringList{"Mute=0"} << QSize(777, 480);
    // With a size but no Left or Top, the size is kept and the window is centred: (1920-1001)/2 =
    // 459 and (1200-701)/2 = 249.
    QTest::newRow("size without place") << QStringList{"Width=1001", "Height=701"} << QSize(1001, 701);
    // Every unparsable value falls back to its designed value, including the empty Height and the
    // fractional Top.
    QTest::newRow("numbers that are not numbers")
        << QStringList{"Width=wide",       "Height=",       "Left=x",        "Top=1.5",
                       "SplitterPos=half", "SkinIndex=two", "Maximized=yes", "ShowStatusBar=no"}
        << QSize(777, 480);
}

void TestLayout::missingOrUnreadableKeys() {
    QFETCH(QStringList, keys);
    QFETCH(QSize, size);
    for (const QString& line : keys) {
        // Splits at the first '='; "Height=" yields an empty value, which is stored as such rather
        // than skipped.
        Store(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    QCOMPARE(fm.size(), size);
    QCOMPARE(fm.geometry().topLeft(), QPoint(Screen().x() + (Screen().width() - size.width()) / 2,
                                             Screen().y() + (Screen().height() - size.height()) / 2));
    QVERIFY(!fm.isMaximized());
    QCOMPARE(fm.chrome().LeftPaneWidth(), 397);
    // Checks both the width the chrome reports and the actual width of the pane widget.
    QCOMPARE(fm.spLeft->width(), 397);
    QCOMPARE(fm.chrome().skdMain().SkinIndex(), 0);
    QVERIFY(Checked(w, "miSkin1"));
    QVERIFY(Checked(w, "miStatusBar"));
    QVERIFY(fm.ssbMain->isVisible());
    QVERIFY(!Checked(w, "miAlwaysOnTop"));
    QVERIFY(!Checked(w, "miCountdownMode"));
}

void TestLayout::bothListsStartInTheStoredSkin() {
    Store(QStringLiteral("SkinIndex"), QStringLiteral("2"));
    QVERIFY(w.Start());
    // Lets pending events be handled before the viewports are grabbed, so the grab shows the skin
    // as painted.
    QApplication::processEvents();
    for (QTreeView* list : {w.fm().vstBookList, w.fm().vstFileList}) {
        QCOMPARE(ListBackground(list), BuiltInSkins().at(2).Palette.cwindow);
    }
}

// skinIndex is what is stored and skinInUse what is expected; 7 and -1 fall back to skin 0, while
// 4 is accepted as the last skin.
void TestLayout::storedLayoutIsApplied_data() {
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<int>("splitterPos");
    QTest::addColumn<int>("skinIndex");
    QTest::addColumn<int>("skinInUse");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<bool>("statusBar");
    QTest::newRow("all as designed") << QRect(200, 150, 777, 480) << false << 397 << 0 << 0 << false << false
                                     << true;
    QTest::newRow("everything changed")
        << QRect(50, 40, 1100, 720) << false << 560 << 2 << 2 << true << true << false;
    QTest::newRow("maximised") << QRect(120, 90, 1000, 650) << true << 450 << 4 << 4 << false << false
                               << true;
    QTest::newRow("SkinIndex 7") << QRect(10, 20, 900, 600) << false << 397 << 7 << 0 << false << false
                                 << true;
    QTest::newRow("SkinIndex -1") << QRect(10, 20, 900, 600) << false << 397 << -1 << 0 << false << false
                                  << true;
    QTest::newRow("last skin") << QRect(10, 20, 900, 600) << false << 397 << 4 << 4 << false << false << true;
}

void TestLayout::storedLayoutIsApplied() {
    QFETCH(QRect, bounds);
    QFETCH(bool, maximized);
    QFETCH(int, splitterPos);
    QFETCH(int, skinIndex);
    QFETCH(int, skinInUse);
    QFETCH(bool, onTop);
    QFETCH(bool, countdown);
    QFETCH(bool, statusBar);
    // Values follow WindowKeys order; booleans are stored as 0 or 1.
    const QStringList values = {QString::number(bounds.x()),     QString::number(bounds.y()),
                                QString::number(bounds.width()), QString::number(bounds.height()),
                                QString::number(int(maximized)), QString::number(splitterPos),
                                QString::number(skinIndex),      QString::number(int(onTop)),
                                QString::number(int(countdown)), QString::number(int(statusBar))};
    for (int i = 0; i < WindowKeys.size(); ++i) {
        Store(WindowKeys.at(i), values.at(i));
    }

    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    // Maximising is asynchronous with the window system, hence the QTRY waits; a width beyond the
    // stored one shows the window really grew, while normalGeometry still holds the stored bounds.
    if (maximized) {
        QTRY_VERIFY(fm.isMaximized());
        QTRY_VERIFY(fm.width() > bounds.width());
        QCOMPARE(fm.normalGeometry(), bounds);
    } else {
        QVERIFY(!fm.isMaximized());
        QCOMPARE(fm.geometry(), bounds);
    }
    QCOMPARE(fm.chrome().LeftPaneWidth(), splitterPos);
    QCOMPARE(fm.spLeft->width(), splitterPos);
    QCOMPARE(fm.chrome().skdMain().SkinIndex(), skinInUse);
    QCOMPARE(qApp->styleSheet(), BuiltInSkins().at(skinInUse).StyleSheet);
    // Each skin menu item carries its index in data(), so exactly the item for the skin in use
    // must be checked.
    for (QAction* item : fm.miSkin->actions()) {
        QCOMPARE(item->isChecked(), item->data().toInt() == skinInUse);
    }
    QCOMPARE(Checked(w, "miAlwaysOnTop"), onTop);
    QCOMPARE(fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    // The stay-on-top flag must reach the native window as well as the widget.
    QCOMPARE(fm.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(Checked(w, "miCountdownMode"), countdown);
    QCOMPARE(Checked(w, "miStatusBar"), statusBar);
    QCOMPARE(fm.ssbMain->isVisible(), statusBar);
    // The size grip goes with a maximised window.
    QCOMPARE(fm.ssbMain->isSizeGripEnabled(), !maximized);
    QApplication::processEvents();
    for (QTreeView* list : {fm.vstBookList, fm.vstFileList}) {
        QCOMPARE(ListBackground(list), BuiltInSkins().at(skinInUse).Palette.cwindow);
    }

    // The end stores what the start restored; an index outside the list is stored as the skin in use.
    w.Stop();
    for (int i = 0; i < WindowKeys.size(); ++i) {
        const QString expected =
            WindowKeys.at(i) == QLatin1String("SkinIndex") ? QString::number(skinInUse) : values.at(i);
        QCOMPARE(Stored(WindowKeys.at(i)), expected);
    }
}

// The stored bounds must be the normal geometry set before maximising, not the maximised size,
// together with Maximized=1.
void TestLayout::closingWhileMaximizedKeepsTheNormalBounds() {
    QVERIFY(w.Start());
    TfmMain& fm = w.fm();
    const QRect normal(120, 90, 1000, 650);
    // The geometry is applied asynchronously, so the test waits for it before maximising.
    fm.setGeometry(normal);
    QTRY_COMPARE(fm.geometry(), normal);
    fm.showMaximized();
    QTRY_VERIFY(fm.isMaximized());
    QTRY_VERIFY(fm.width() > normal.width());
    fm.close();
    w.Stop();
    QCOMPARE(Stored(QStringLiteral("Left")), QStringLiteral("120"));
    QCOMPARE(Stored(QStringLiteral("Top")), QStringLiteral("90"));
    QCOMPARE(Stored(QStringLiteral("Width")), QStringLiteral("1000"));
    QCOMPARE(Stored(QStringLiteral("Height")), QStringLiteral("650"));
    QCOMPARE(Stored(QStringLiteral("Maximized")), QStringLiteral("1"));

    // The next start is maximised over those bounds, and restoring returns to them.
    QVERIFY(w.Start());
    TfmMain& again = w.fm();
    QTRY_VERIFY(again.isMaximized());
    QTRY_VERIFY(again.width() > normal.width());
    // Leaving the maximised state must return exactly to the stored normal bounds.
    again.showNormal();
    QTRY_COMPARE(again.geometry(), normal);
}

// Values are stored as strings; 2147483647 is the largest int, and each dimension is clamped to
// the screen separately, so 5000 by 600 becomes 1920 by 600.
void TestLayout::sizeBeyondTheScreensIsClamped_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("largest integer") << "2147483647"
                                     << "2147483647" << QSize(1920, 1200);
    QTest::newRow("100000") << "100000"
                            << "100000" << QSize(1920, 1200);
    QTest::newRow("only too wide") << "5000"
                                   << "600" << QSize(1920, 600);
    // A width or height below the minimum drops the stored size for the designed 777 by 480.
    QTest::newRow("below the minimum") << "10"
                                       << "-5" << QSize(777, 480);
}

void TestLayout::sizeBeyondTheScreensIsClamped() {
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QSize, shown);
    QCOMPARE(Screen(), QRect(0, 0, 1920, 1200));
    Store(QStringLiteral("Left"), QStringLiteral("0"));
    Store(QStringLiteral("Top"), QStringLiteral("0"));
    Store(QStringLiteral("Width"), width);
    Store(QStringLiteral("Height"), height);
    QVERIFY(w.Start());
    QCOMPARE(w.fm().size(), shown);
    // The end stores the size the window had.
    w.Stop();
    // Stop stores the clamped size, so 100000 by 100000 is written back as 1920 by 1200.
    QCOMPARE(Stored(QStringLiteral("Width")), QString::number(shown.width()));
    QCOMPARE(Stored(QStringLiteral("Height")), QString::number(shown.height()));
}

void TestLayout::placeOffEveryScreen_data() {
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("shown");
    // A 900 by 600 window centred on 1920 by 1200 lands at (510, 300).
    const QPoint centred((1920 - 900) / 2, (1200 - 600) / 2);
    QTest::newRow("right of the screen") << QPoint(5000, 100) << centred;
    QTest::newRow("above the screen") << QPoint(100, -3000) << centred;
    // At -900 the window spans x -900 to -1 and touches no pixel of the screen, so it is centred
    // as well.
    QTest::newRow("left of the screen") << QPoint(-900, 100) << centred;
    // Any overlap keeps the stored place: at (1800, 1100) only a 120 by 100 corner is on the
    // screen.
    QTest::newRow("one corner on the screen") << QPoint(1800, 1100) << QPoint(1800, 1100);
    QTest::newRow("mostly right of the screen") << QPoint(1500, 20) << QPoint(1500, 20);
}

void TestLayout::placeOffEveryScreen() {
    QFETCH(QPoint, stored);
    QFETCH(QPoint, shown);
    QCOMPARE(Screen(), QRect(0, 0, 1920, 1200));
    Store(QStringLiteral("Left"), QString::number(stored.x()));
    Store(QStringLiteral("Top"), QString::number(stored.y()));
    Store(QStringLiteral("Width"), QStringLiteral("900"));
    Store(QStringLiteral("Height"), QStringLiteral("600"));
    QVERIFY(w.Start());
    QCOMPARE(w.fm().geometry(), QRect(shown, QSize(900, 600)));
}

// Each row names either an action to trigger or one of the special changes "splitter" and
// "geometry".
void TestLayout::changesSurviveARestart_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("status bar hidden") << "miStatusBar";
    QTest::newRow("always on top") << "miAlwaysOnTop";
    QTest::newRow("count-down mode") << "miCountdownMode";
    QTest::newRow("third skin") << "miSkin3";
    QTest::newRow("wider left pane") << "splitter";
    QTest::newRow("moved and resized") << "geometry";
}

void TestLayout::changesSurviveARestart() {
    QFETCH(QString, change);
    QVERIFY(w.Start());
    if (change == QLatin1String("splitter")) {
        // The window is widened first so the handle has room to move; handle(1) lies between the
        // first two splitter widgets, and dragging it 123 pixels right takes the left pane from
        // 397 to 520.
        w.fm().resize(1200, 700);
        QTRY_COMPARE(w.fm().width(), 1200);
        QSplitterHandle* handle = w.fm().ssMain->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(123, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(123, 0));
        QCOMPARE(w.fm().spLeft->width(), 520);
    } else if (change == QLatin1String("geometry")) {
        w.fm().setGeometry(33, 44, 1111, 666);
        QTRY_COMPARE(w.fm().geometry(), QRect(33, 44, 1111, 666));
    } else {
        // Triggering flips a checkable action: the status bar goes from shown to hidden, the other
        // two toggles turn on, and miSkin3 selects skin index 2.
        w.action(change)->trigger();
    }

    // After the restart, every setting is checked, so only the one that was changed may differ
    // from the design.
    QVERIFY(w.Restart());
    TfmMain& fm = w.fm();
    QCOMPARE(Checked(w, "miStatusBar"), change != QLatin1String("miStatusBar"));
    QCOMPARE(fm.ssbMain->isVisible(), change != QLatin1String("miStatusBar"));
    QCOMPARE(Checked(w, "miAlwaysOnTop"), change == QLatin1String("miAlwaysOnTop"));
    QCOMPARE(fm.windowFlags().testFlag(Qt::WindowStaysOnTopHint), change == QLatin1String("miAlwaysOnTop"));
    QCOMPARE(Checked(w, "miCountdownMode"), change == QLatin1String("miCountdownMode"));
    QCOMPARE(fm.chrome().skdMain().SkinIndex(), change == QLatin1String("miSkin3") ? 2 : 0);
    QCOMPARE(Checked(w, "miSkin3"), change == QLatin1String("miSkin3"));
    QCOMPARE(fm.spLeft->width(), change == QLatin1String("splitter") ? 520 : 397);
    if (change == QLatin1String("geometry")) {
        QCOMPARE(fm.geometry(), QRect(33, 44, 1111, 666));
    }
}

// Each row names which startup failure to provoke.
void TestLayout::failedStartKeepsTheStoredLayout_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("damaged library") << "library";
    // The audio libraries are checked once the window has been filled (and shown).
    QTest::newRow("decoder library of another version") << "decoder";
}

void TestLayout::failedStartKeepsTheStoredLayout() {
    QFETCH(QString, failure);
    // In WindowKeys order: maximised at 30,20 sized 1000 by 640, pane 600, skin 3, on top,
    // count-down on, status bar off.
    const QStringList values = {"30", "20", "1000", "640", "1", "600", "3", "1", "1", "0"};
    for (int i = 0; i < WindowKeys.size(); ++i) {
        Store(WindowKeys.at(i), values.at(i));
    }
    // The raw bytes of the settings file are kept, so the final check is byte for byte rather than
    // key by key.
    QFile settings(GetIniPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray before = settings.readAll();
    settings.close();

    // The start fails after the layout was applied.
    w.AddBook({.name = QStringLiteral("Dune")});
    // dmMain is reset first; the file at DatabasePath is then truncated and filled with 64 repeats
    // of plain text.
    if (failure == QLatin1String("library")) {
        dmMain.reset();
        QFile db(w.DatabasePath());
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(QByteArray("This is not a library, just some text that fills the first page.").repeated(64));
        db.close();
    } else {
        // Replaces the decoder check with one whose first field is false, so the start fails at
        // the version check.
        StartupVersionChecks().Decoder = [] {
            return TLibraryVersionCheck{false, QStringLiteral("libavcodec"), QStringLiteral("59.37"),
                                        QStringLiteral("58.134.100")};
        };
    }
    QVERIFY(!w.Start());
    // The skin from the stored layout is in use, so the failure came after the layout was applied.
    QCOMPARE(w.fm().chrome().skdMain().SkinIndex(), 3); // the layout had been applied
    // The window may have been seen for an instant, and placed elsewhere by the desktop.
    w.fm().setGeometry(70, 80, 900, 700);
    w.Stop();

    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), before);
}

// A skin change is made so that Stop has something to write, before the settings path is
// redirected.
void TestLayout::unwritableSettingsAreNoFailure() {
    QVERIFY(w.Start());
    w.action(QStringLiteral("miSkin2"))->trigger();
    // The settings file's place turns out to be a folder: nothing can be written there.
    const QString folder = w.home().root() + QStringLiteral("/settings-folder");
    QVERIFY(QDir().mkpath(folder));
    // IniPath is repointed after the start, so only the writing at Stop meets the folder.
    IniPath = folder;
    w.Stop();
    QVERIFY(QFileInfo(folder).isDir());
    // Nothing may be created inside the folder, and the folder must not be replaced.
    QVERIFY(QDir(folder).isEmpty());
    QCOMPARE(Stored(QStringLiteral("SkinIndex")), QStringLiteral("<none>"));
}

// A maximised window must be wider than a normal one.
VELMORA_DESKTOP_TEST_MAIN(TestLayout)

#include "tst_layout.moc"
