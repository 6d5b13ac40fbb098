// The settings dialog, the About box and the download-tool command, as a user meets them.

#include "common/preferences.h"
#include "platform/mediakeyhook.h"
#include "platform/weblinks.h"
#include "testhome.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/settingsdialog.h"
#include "ui/dialogs/weblaunch.h"
#include "ui/kit/dialogseam.h"
#include "ui/kit/skins.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace velmora;

namespace {

// Counts how often the settings dialog asks the hook to turn media keys on or off. Each call
// increments its counter and reports success through the comma operator, so the dialog never sees
// the hook fail.
class CountingHook : public MediaKeyHook {
public:
    int sets = 0;
    int unsets = 0;
    bool SetMMShellHook() override { return ++sets, true; }
    bool UnSetMMShellHook() override { return ++unsets, true; }
};

// Holds the five globals the settings dialog edits, in one value. The defaulted equality lets a
// single QCOMPARE check all five at once.
struct GeneralPrefs {
    bool keys, prescan, autoCreate;
    int secs;
    bool noHardwareMixing;
    bool operator==(const GeneralPrefs&) const = default;
};

// The braces fill the fields in declaration order, so this list must follow the order of the
// struct's fields.
GeneralPrefs CurrentPrefs() {
    return {MultimediaKeySupportEnabled, PrescanEnabled, AutoCreateLibRecordWhenCallingPlay,
            SkipCommercialsSecs, DisableHardwareMixing};
}

// Changes only the globals in memory. The settings file is written only by the save and dialog
// paths the tests call.
void SetPrefs(const GeneralPrefs& p) {
    MultimediaKeySupportEnabled = p.keys;
    PrescanEnabled = p.prescan;
    AutoCreateLibRecordWhenCallingPlay = p.autoCreate;
    SkipCommercialsSecs = p.secs;
    DisableHardwareMixing = p.noHardwareMixing;
}

// A file that cannot be opened yields the marker bytes rather than an empty array.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Shows the settings dialog and lets `act` work on it from inside its event loop. A dialog still open
// after 10 s is closed, so that a broken dialog fails the test instead of hanging it.
int ShowSettingsAndDo(CountingHook* hook, const std::function<void(TfmSettings*)>& act) {
    // Stays false if the dialog was not reachable when the timer fired. The -1 returned in that
    // case matches neither Accepted nor Rejected, so the test fails instead of passing on an
    // untouched dialog.
    bool acted = false;
    // A zero-delay timer runs only once an event loop is processing events. That happens inside
    // ShowSettings, and then fmSettings points at the open dialog.
    QTimer::singleShot(0, [&] {
        if (fmSettings) {
            acted = true;
            act(fmSettings);
        }
    });
    // The watchdog is local to this helper, so it is destroyed on return and cannot fire into a
    // later test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (fmSettings)
            fmSettings->reject();
    });
    watchdog.start(10000);
    // Blocks until the dialog is closed. It is closed either by `act` or by the watchdog's reject.
    const int result = ShowSettings(nullptr, hook);
    return acted ? result : -1;
}

// Selecting the spin box's existing text first makes the typed keys replace it. For example, 30
// followed by the keys "75" gives 75 rather than 3075.
void TypeInto(QSpinBox* spin, const QString& text) {
    auto* edit = spin->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Records what the desktop would have opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The URLs in the order they were handed over, so a test can compare the whole list.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls the handler by its method name ("Open"), with the URL as the only
    // argument. This must therefore stay a slot with this signature.
    void Open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Lets GeneralPrefs serve as a QTest data column in settingsShowsPreferences_data.
Q_DECLARE_METATYPE(GeneralPrefs)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsControls_data();
    void settingsControls();
    void settingsSizeAndBounds();
    void settingsTabOrder();
    void settingsShowsPreferences_data();
    void settingsShowsPreferences();
    void okStoresAllFive();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void typedNumberHeldInBounds_data();
    void typedNumberHeldInBounds();
    void hookCalledOnlyOnChange_data();
    void hookCalledOnlyOnChange();
    void settingsResizedOnSkinChange();
    void designedSizeWhenFontFits();

    void aboutControls_data();
    void aboutControls();
    void aboutSizeAndLink();
    void aboutEscapeAnswersOk();

    void pellmoorStartedWhenOnPath();
    void pellmoorMissingAsks_data();
    void pellmoorMissingAsks();

private:
    // Owned per test and replaced in init. Tests build paths under its root.
    std::unique_ptr<TestHome> m_home;
};

// Each test function, and each data row of one, gets a fresh home before the preferences are set
// up. The defaults row of settingsShowsPreferences relies on this, because it expects no settings
// file to be found.
void TestDialogs::init() {
    m_home = std::make_unique<TestHome>();
    InitPreferences();
}

// The home is released after each test, so nothing written by one test is seen by the next.
void TestDialogs::cleanup() {
    m_home.reset();
}

// Rows give each control's object name, its place in the unscaled design, its caption and its
// tooltip. An empty hint means no tooltip is expected. The spin box row has no caption because
// only buttons and labels have their text checked.
void TestDialogs::settingsControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("keys") << "scrbEnableMultimediaKeySupport" << QRect(24, 16, 457, 25)
                          << "Enable multimedia key support"
                          << "";
    QTest::newRow("prescan") << "scrbEnablePrescan" << QRect(24, 48, 457, 25)
                             << "More precisely seeking and length detection, but longer track loading time"
                             << "Will be applied when changing a track or after restarting the program";
    QTest::newRow("auto")
        << "scrbAutoCreateLibRecordWhenCallingPlay" << QRect(24, 80, 457, 25)
        << "Automatically create record in Library when calling Play File(s)/Directory command"
        << "";
    QTest::newRow("label1") << "sslWhenUsingSkipCommercials" << QRect(28, 120, 241, 13)
                            << "When using Skip Commercials feature skip forward"
                            << "";
    QTest::newRow("spin") << "ssedSkipCommercialsSecs" << QRect(283, 117, 57, 20) << ""
                          << "";
    QTest::newRow("label2") << "sslSecondsOfTrack" << QRect(349, 120, 79, 13) << "seconds of track"
                            << "";
    QTest::newRow("mixing")
        << "scrbDisableHardwareMixing" << QRect(24, 148, 457, 25) << "Disable hardware mixing"
        << "Try this if you experience driver/hardware issues. Will be applied when changing "
           "a track or after restarting the program";
    QTest::newRow("ok") << "skbtOk" << QRect(156, 251, 89, 25) << "OK"
                        << "";
    QTest::newRow("cancel") << "skbtCancel" << QRect(260, 251, 89, 25) << "Cancel"
                            << "";
}

void TestDialogs::settingsControls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    TfmSettings dialog(nullptr, nullptr);
    // Controls are found by object name, so renaming a widget breaks its row.
    auto* control = dialog.findChild<QWidget*>(name);
    QVERIFY(control);
    // Designed places, scaled as a whole for the font in use, and every caption and field fits.
    QCOMPARE(control->geometry(), dialog.Design().Scaled(geometry));
    QVERIFY(control->minimumSizeHint().width() <= control->width());
    QVERIFY(control->minimumSizeHint().height() <= control->height());
    QCOMPARE(control->toolTip(), hint);
    // The caption is checked only for buttons and labels. Any other control's row is checked for
    // geometry, size hint and tooltip only.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), caption);
    else if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), caption);
}

void TestDialogs::settingsSizeAndBounds() {
    TfmSettings dialog(nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    // The title bar must offer no close button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    // Width: twice the first box's left plus its width; height: under OK, the first box's top again.
    const QRect first = dialog.scrbEnableMultimediaKeySupport->geometry();
    const QRect ok = dialog.skbtOk->geometry();
    // From the designed values: the width is 2 × 24 + 457 = 505, and the height is 251 + 25 + 16 =
    // 292. designedSizeWhenFontFits expects exactly this size at a scale of 1.
    QCOMPARE(dialog.size(), QSize(2 * first.left() + first.width(), ok.top() + ok.height() + first.top()));
    // The skip length may range from 5 to 5400 in steps of 1. typedNumberHeldInBounds checks that
    // values typed outside these limits are held at the limits.
    QCOMPARE(dialog.ssedSkipCommercialsSecs->minimum(), 5);
    QCOMPARE(dialog.ssedSkipCommercialsSecs->maximum(), 5400);
    QCOMPARE(dialog.ssedSkipCommercialsSecs->singleStep(), 1);
    QVERIFY(dialog.skbtOk->isDefault());
    QVERIFY(!dialog.skbtCancel->isDefault());
}

// Follows the focus chain the way Tab does. The hardware-mixing box is expected last, after both
// buttons.
void TestDialogs::settingsTabOrder() {
    TfmSettings dialog(nullptr, nullptr);
    const QList<QWidget*> expected{dialog.scrbEnableMultimediaKeySupport,
                                   dialog.scrbEnablePrescan,
                                   dialog.scrbAutoCreateLibRecordWhenCallingPlay,
                                   dialog.ssedSkipCommercialsSecs,
                                   dialog.skbtOk,
                                   dialog.skbtCancel,
                                   dialog.scrbDisableHardwareMixing};
    QList<QWidget*> order;
    QWidget* w = dialog.scrbEnableMultimediaKeySupport;
    // The focus chain is circular, so the walk stops by count rather than by reaching an end. A
    // missing stop shows up as a repeated widget in `order`.
    while (order.size() < expected.size()) {
        order.append(w);
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy());
    }
    QCOMPARE(order, expected);
}

void TestDialogs::settingsShowsPreferences_data() {
    QTest::addColumn<bool>("defaults");
    QTest::addColumn<GeneralPrefs>("prefs");
    // The defaults row both states the built-in defaults and checks that the dialog shows them.
    // The other row inverts every flag and uses the upper bound 5400.
    QTest::newRow("defaults") << true << GeneralPrefs{false, false, true, 30, false};
    QTest::newRow("all flipped") << false << GeneralPrefs{true, true, false, 5400, true};
}

void TestDialogs::settingsShowsPreferences() {
    QFETCH(bool, defaults);
    QFETCH(GeneralPrefs, prefs);
    // In the defaults row the globals are only checked against the expected values, not set, so a
    // change of defaults fails here.
    if (defaults)
        QCOMPARE(CurrentPrefs(), prefs); // no settings file: the defaults
    else
        SetPrefs(prefs);
    TfmSettings dialog(nullptr, nullptr);
    // The controls are filled by this explicit call. The checks below cover only what it loads.
    dialog.LoadFromPreferences();
    QCOMPARE(dialog.scrbEnableMultimediaKeySupport->isChecked(), prefs.keys);
    QCOMPARE(dialog.scrbEnablePrescan->isChecked(), prefs.prescan);
    QCOMPARE(dialog.scrbAutoCreateLibRecordWhenCallingPlay->isChecked(), prefs.autoCreate);
    QCOMPARE(dialog.ssedSkipCommercialsSecs->value(), prefs.secs);
    QCOMPARE(dialog.scrbDisableHardwareMixing->isChecked(), prefs.noHardwareMixing);
}

void TestDialogs::okStoresAllFive() {
    CountingHook hook;
    // Starting from the defaults, each click inverts a box: keys false→true, prescan false→true,
    // auto-create true→false, mixing false→true. The expected values are therefore {true, true,
    // false, 75, true}.
    const int result = ShowSettingsAndDo(&hook, [](TfmSettings* d) {
        d->scrbEnableMultimediaKeySupport->click();
        d->scrbEnablePrescan->click();
        d->scrbAutoCreateLibRecordWhenCallingPlay->click();
        TypeInto(d->ssedSkipCommercialsSecs, QStringLiteral("75"));
        d->scrbDisableHardwareMixing->click();
        QTest::mouseClick(d->skbtOk, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const GeneralPrefs stored{true, true, false, 75, true};
    QCOMPARE(CurrentPrefs(), stored);
    // Media keys went from off to on, so the hook must be set exactly once.
    QCOMPARE(hook.sets, 1);
    // Written to the settings file: reading it back gives the same values.
    SetPrefs({false, false, true, 30, false});
    LoadPreferences();
    QCOMPARE(CurrentPrefs(), stored);
}

void TestDialogs::cancelChangesNothing_data() {
    // 0 is the Cancel button, 1 is the Escape key and 2 is closing the window.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

void TestDialogs::cancelChangesNothing() {
    QFETCH(int, how);
    // A known non-default state is saved first, so the file exists with real content to compare
    // against. The contains check makes sure it was actually written.
    SetPrefs({true, false, true, 120, false});
    SaveGeneralPreferences();
    const QByteArray before = FileBytes(IniPath);
    QVERIFY(before.contains("SkipCommercialsSecs=120"));
    CountingHook hook;
    const int result = ShowSettingsAndDo(&hook, [how](TfmSettings* d) {
        d->scrbEnableMultimediaKeySupport->click();
        d->scrbEnablePrescan->click();
        d->scrbAutoCreateLibRecordWhenCallingPlay->click();
        // 999 is inside the allowed range, so the typed value really differs from the saved 120.
        TypeInto(d->ssedSkipCommercialsSecs, QStringLiteral("999"));
        d->scrbDisableHardwareMixing->click();
        if (how == 0)
            QTest::mouseClick(d->skbtCancel, Qt::LeftButton);
        else if (how == 1)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(CurrentPrefs(), (GeneralPrefs{true, false, true, 120, false}));
    // The file's bytes are compared to the snapshot, so no edit may reach the file.
    QCOMPARE(FileBytes(IniPath), before);
    // The keys box was flipped, but the hook must not be touched in either direction.
    QCOMPARE(hook.sets + hook.unsets, 0);
}

// Typed values outside 5 to 5400 are held at the nearer limit when OK is pressed, and values
// inside are stored as typed.
void TestDialogs::typedNumberHeldInBounds_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("above") << "6000" << 5400;
    QTest::newRow("far above") << "99999" << 5400;
    QTest::newRow("upper bound") << "5400" << 5400;
    QTest::newRow("inside") << "123" << 123;
    QTest::newRow("lower bound") << "5" << 5;
    QTest::newRow("below") << "3" << 5;
}

void TestDialogs::typedNumberHeldInBounds() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    // No hook is passed, and the keys box is left alone.
    const int result = ShowSettingsAndDo(nullptr, [&typed](TfmSettings* d) {
        TypeInto(d->ssedSkipCommercialsSecs, typed);
        QTest::mouseClick(d->skbtOk, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(SkipCommercialsSecs, stored);
    // Either line ending is accepted. The line break after the number stops a prefix from
    // matching: without it, stored 5 would also match a line reading SkipCommercialsSecs=5400.
    QVERIFY(FileBytes(IniPath).contains("SkipCommercialsSecs=" + QByteArray::number(stored) + "\r\n") ||
            FileBytes(IniPath).contains("SkipCommercialsSecs=" + QByteArray::number(stored) + "\n"));
}

void TestDialogs::hookCalledOnlyOnChange_data() {
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("sets");
    QTest::addColumn<int>("unsets");
    // The hook is set only when keys go from off to on, and unset only when they go from on to
    // off. An unchanged state calls neither.
    QTest::newRow("turned on") << false << true << 1 << 0;
    QTest::newRow("turned off") << true << false << 0 << 1;
    QTest::newRow("stays off") << false << false << 0 << 0;
    QTest::newRow("stays on") << true << true << 0 << 0;
}

void TestDialogs::hookCalledOnlyOnChange() {
    QFETCH(bool, before);
    QFETCH(bool, checked);
    QFETCH(int, sets);
    QFETCH(int, unsets);
    MultimediaKeySupportEnabled = before;
    CountingHook hook;
    ShowSettingsAndDo(&hook, [checked](TfmSettings* d) {
        // setChecked sets the state directly whatever it was, whereas click would toggle the box.
        d->scrbEnableMultimediaKeySupport->setChecked(checked);
        QTest::mouseClick(d->skbtOk, Qt::LeftButton);
    });
    QCOMPARE(hook.sets, sets);
    QCOMPARE(hook.unsets, unsets);
    QCOMPARE(MultimediaKeySupportEnabled, checked);
}

void TestDialogs::settingsResizedOnSkinChange() {
    SkinData skins;
    skins.SetSkinIndex(0);
    TfmSettings dialog(nullptr, nullptr);
    // A 10 × 10 size cannot be the designed one. The comparison below can pass only if the skin
    // change recomputed the dialog's size.
    dialog.setFixedSize(10, 10);
    skins.SetSkinIndex(3);
    const QRect first = dialog.scrbEnableMultimediaKeySupport->geometry();
    const QRect ok = dialog.skbtOk->geometry();
    QCOMPARE(dialog.size(), QSize(2 * first.left() + first.width(), ok.top() + ok.height() + first.top()));
}

void TestDialogs::designedSizeWhenFontFits() {
    // The plain style: a skin's padding may need more room than the design has even for a small font.
    const QString oldSheet = qApp->styleSheet();
    qApp->setStyleSheet({});
    const QFont oldFont = QApplication::font();
    QFont small = oldFont;
    small.setPixelSize(8);
    QApplication::setFont(small);
    TfmSettings settings(nullptr, nullptr);
    TfmAbout about(nullptr);
    QApplication::setFont(oldFont);
    // The font and style sheet are restored before any comparison, so a failing check cannot leave
    // later tests with the small font.
    qApp->setStyleSheet(oldSheet);
    QCOMPARE(settings.Design().ScaleX(), 1.0);
    QCOMPARE(settings.Design().ScaleY(), 1.0);
    // At a scale of 1 the size is the designed 505 × 292, as worked out from the designed
    // rectangles.
    QCOMPARE(settings.size(), QSize(505, 292));
    QCOMPARE(settings.scrbDisableHardwareMixing->geometry(), QRect(24, 148, 457, 25));
    QCOMPARE(about.Design().ScaleX(), 1.0);
    // 393 is twice the names' left of 16, plus their width of 361.
    QCOMPARE(about.width(), 393);
    QCOMPARE(about.sslNames->geometry().left(), 16);
    QCOMPARE(about.sslNames->width(), 361);
}

void TestDialogs::aboutControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The name and version must match this text exactly.
    QTest::newRow("name") << "sslProgramNameAndVersion"
                          << "Velmora v1.6.7.174";
    QTest::newRow("thanks") << "sslSpecialThanks"
                            << "Special thanks to the people who have contributed to Velmora: ";
    QTest::newRow("ok") << "skbtOk"
                        << "OK";
}

// A control that is not a push button is read as a label.
void TestDialogs::aboutControls() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    TfmAbout about(nullptr);
    auto* control = about.findChild<QWidget*>(name);
    QVERIFY(control);
    if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
    else
        QCOMPARE(qobject_cast<QLabel*>(control)->text(), text);
}

void TestDialogs::aboutSizeAndLink() {
    SkinData skins;
    // The test runs under a skin other than the first, so the checks below cover a skinned layout.
    skins.SetSkinIndex(1);
    TfmAbout about(nullptr);
    QCOMPARE(about.windowTitle(), QStringLiteral("About Velmora"));
    QVERIFY(!(about.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(about.pivMain->pixmap().size(), QSize(48, 48));
    QVERIFY(about.pivMain->x() < about.sslProgramNameAndVersion->x());
    QCOMPARE(about.sslNames->geometry(), about.Design().Scaled(QRect(16, 100, 361, 16)));
    QVERIFY(!about.sslNames->text().isEmpty());
    QCOMPARE(about.skbtOk->size(), about.Design().Scaled(QRect(0, 0, 113, 25)).size());
    // Twice the names' left plus their width; the button centred; under it the picture's top margin again.
    QCOMPARE(about.width(), 2 * about.sslNames->x() + about.sslNames->width());
    // Allows one pixel of rounding when the leftover width is odd. For example, with a width of
    // 393 and a button of 113, x = 140 gives 2 × 140 + 113 = 393.
    QVERIFY(qAbs(about.skbtOk->x() * 2 + about.skbtOk->width() - about.width()) <= 1);
    // QRect::bottom() is top + height − 1, so 1 is added to reach the button's lower edge before
    // the margin is added.
    QCOMPARE(about.height(), about.skbtOk->geometry().bottom() + 1 + about.pivMain->y());
    QVERIFY(about.skbtOk->y() > about.sslNames->geometry().bottom());
    for (QLabel* text :
         {about.sslProgramNameAndVersion, about.skllWebSiteAddress, about.sslSpecialThanks, about.sslNames})
        QVERIFY2(text->sizeHint().width() <= text->width(), qPrintable(text->objectName()));
    // As in the settings test, the dialog is forced to a wrong size so that the skin change must
    // recompute its width.
    about.setFixedSize(10, 10);
    skins.SetSkinIndex(4);
    QCOMPARE(about.width(), 2 * about.sslNames->x() + about.sslNames->width());

    // The link's target is built from CompanyHomePageUrl, and Qt opens it itself when clicked.
    QVERIFY(about.skllWebSiteAddress->text().contains(QStringLiteral("href=\"%1\"").arg(CompanyHomePageUrl)));
    QVERIFY(about.skllWebSiteAddress->openExternalLinks());
    QCOMPARE(about.skllWebSiteAddress->cursor().shape(), Qt::PointingHandCursor);
}

void TestDialogs::aboutEscapeAnswersOk() {
    TfmAbout about(nullptr);
    // The key press waits for exec()'s event loop. Escape on a QDialog normally rejects it, so the
    // Accepted result shows the About box treats Escape as OK.
    QTimer::singleShot(0, &about, [&about] { QTest::keyClick(&about, Qt::Key_Escape); });
    QCOMPARE(about.exec(), int(QDialog::Accepted));
}

void TestDialogs::pellmoorStartedWhenOnPath() {
    // The tool is placed under the test home, so nothing outside it is written.
    const QString bin = m_home->root() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    // The stand-in tool leaves a mark beside itself when it runs.
    QFile tool(bin + QStringLiteral("/pellmoor"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // $0 is the script's own path, so running it creates a file named pellmoor-ran beside it.
    tool.write("#!/bin/sh\necho started > \"$0-ran\"\n");
    tool.close();
    // The owner execute bit is needed for a PATH search to accept the file as a program.
    QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // The folder is put first on PATH, so this copy is found before any installed one.
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    DialogAnswerer answers;
    UrlRecorder urls;
    // Any attempt to open a download page is recorded instead of opening a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "Open");
    RunPellmoor(nullptr);
    // PATH is restored right after the call. The check below only needs the process to have been
    // started.
    qputenv("PATH", oldPath);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The mark may appear only after RunPellmoor returns, so the test polls for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(bin + QStringLiteral("/pellmoor-ran")), 10000);
    // When the tool is found, no question is asked and no page is opened.
    QVERIFY(answers.Asked().isEmpty());
    QVERIFY(urls.opened.isEmpty());
}

void TestDialogs::pellmoorMissingAsks_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<QUrl>>("opened");
    // Yes must open exactly the download URL, and No must open nothing.
    QTest::newRow("Yes") << int(MsgResult::Yes)
                         << QList<QUrl>{QUrl(QString::fromLatin1(PellmoorDownloadUrl))};
    QTest::newRow("No") << int(MsgResult::No) << QList<QUrl>{};
}

void TestDialogs::pellmoorMissingAsks() {
    QFETCH(int, answer);
    QFETCH(QList<QUrl>, opened);
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only a folder under the test home, so the tool cannot be found.
    qputenv("PATH", (m_home->root() + QStringLiteral("/empty")).toUtf8());
    DialogAnswerer answers;
    // The preset answer is given to the question when it is asked, so no real box waits for input.
    answers.AnswerMessage(static_cast<MsgResult>(answer));
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "Open");
    RunPellmoor(nullptr);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    qputenv("PATH", oldPath);
    // Exactly one question must be asked, whatever the answer.
    QCOMPARE(answers.Asked().size(), 1);
    const DialogRequest& asked = answers.Asked().first();
    QCOMPARE(asked.text, QStringLiteral("Cannot find the Pellmoor installed. Do you want to download it?"));
    QCOMPARE(asked.caption, QStringLiteral("Question"));
    QCOMPARE(asked.buttons, MsgButtons::YesNo);
    QCOMPARE(urls.opened, opened);
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
