// The window on the desktop: the media controls as a real MPRIS client (playerctl) sees them on a
// private session bus, the window's own media keys, the taskbar buttons in the tray icon's menu, the
// shell extension, the settings dialog's hook, and the Help and File items that leave the program.

#include "common/preferences.h"
#include "platform/mpris/appcommand.h"
#include "platform/mpris/mprisservice.h"
#include "platform/shellextension.h"
#include "platform/weblinks.h"
#include "playerctl.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/settingsdialog.h"
#include "ui/kit/chromeicons.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/chrome/desktopintegration.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QtTest>

using namespace velmora;
using velmora::test::Fixture;

namespace {

using velmora::test::Playerctl;
using velmora::test::ToolRun;

// Lists the players on the session bus through playerctl; true only if one line is exactly
// "velmora", so a player whose name merely contains it does not count.
bool VelmoraListed() {
    return Playerctl({QStringLiteral("-l")}).out.split(QLatin1Char('\n')).contains(QStringLiteral("velmora"));
}

// Sends a playerctl command to the player named velmora, with any further arguments after the
// command: Velmora("volume", {"0.3"}) runs "playerctl -p velmora volume 0.3".
ToolRun Velmora(const QString& command, const QStringList& more = {}) {
    return Playerctl(QStringList{QStringLiteral("-p"), QStringLiteral("velmora"), command} + more);
}

// Records what the desktop would have opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The URLs in the order they were handed to Open.
    QList<QUrl> opened;
public slots:
    // setUrlHandler names this slot by the string "Open", so it must stay a slot under that name.
    void Open(const QUrl& url) { opened.append(url); }
};

// QIcon has no comparison of content, so two icons are compared through their 16 by 16 pixel
// images.
QImage IconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
    velmora::test::WindowFixture w;
    // Stands in as the shell extension folder for the whole test case; init removes the entry from
    // it before each test.
    QTemporaryDir m_extDir;
    // IDs of the book's files in list order, filled by StartBook and cleared in cleanup;
    // CurrentPlace gives the index of the current file in it, or -1 if it is not there.
    QList<std::int32_t> m_ids;

    // Three files of the untitled book ("Tolvenbury" by name), the window started on file `current`.
    void StartBook(int current, bool keys = true);
    // Brings the player into "stopped", "playing" or "paused".
    bool Enter(const QString& state) { return w.EnterState(state); }
    // Static because it reads only the global PlaybackState.
    static QString StateName();
    int CurrentPlace() const { return static_cast<int>(m_ids.indexOf(w.state().Player.CurFileID)); }
    // Runs the settings dialog from the window and lets act work on it while it is shown.
    bool WithSettings(const std::function<void(TfmSettings*)>& act);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hookFollowsPreferenceAtStart_data();
    void hookFollowsPreferenceAtStart();
    void settingsDialogSwitchesHook_data();
    void settingsDialogSwitchesHook();
    void mediaControlsActByTable_data();
    void mediaControlsActByTable();
    void metadataNamesFileAndBook();
    void volumeFromMediaControls_data();
    void volumeFromMediaControls();
    void windowMediaKeys_data();
    void windowMediaKeys();
    void thumbButtonsFromFirstActivation();
    void thumbButtonsActLikeActions_data();
    void thumbButtonsActLikeActions();
    void shellExtensionAtStart_data();
    void shellExtensionAtStart();
    void shellExtensionRegisterAndUnregister();
    void shellExtensionFailedRegistrationKeepsState();
    void homePagesOpened_data();
    void homePagesOpened();
    void pellmoorAndAboutFromTheWindow();
};

void TestDesktop::initTestCase() {
    // The MPRIS service and playerctl both need a session bus.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "playerctl is missing");
    QVERIFY(m_extDir.isValid());
    // No extension beside the test program: each test that wants one copies it in.
    ShellExtensionFolder() = m_extDir.path();
}

void TestDesktop::init() {
    w.SetUp();
    // Each test starts with no extension entry unless it copies one in itself.
    QFile::remove(m_extDir.filePath(DesktopEntryShellExtension::EntryFileName()));
}

void TestDesktop::cleanup() {
    w.TearDown();
    // Clears the IDs so that the next test cannot look up places in the previous book.
    m_ids.clear();
}

void TestDesktop::StartBook(int current, bool keys) {
    // Written before Start, so the window reads the preference (1 or 0) as it starts.
    w.SetPreference(QStringLiteral("MultimediaKeySupportEnabled"), keys ? 1 : 0);
    const auto id = w.AddBook({.name = QStringLiteral("Tolvenbury"),
                               .files = {Fixture(QStringLiteral("tone_cbr_44100_2.mp3")),
                                         Fixture(QStringLiteral("tone_wav_44100_2.wav")),
                                         Fixture(QStringLiteral("tone_ogg_44100_2.ogg"))},
                               .currentFile = current});
    // Makes the window open this book when it starts.
    w.SetLastAbook(id);
    m_ids = w.FileIDs(id);
    // A failed check here returns only from this helper; the calling test goes on and fails at its
    // own next check.
    QVERIFY(w.Start());
}

QString TestDesktop::StateName() {
    // Has no default, so each state is named; psStarting leaves the switch and falls through to
    // "starting".
    switch (PlaybackState) {
    case psPlaying:
        return QStringLiteral("playing");
    case psPaused:
        return QStringLiteral("paused");
    case psStopped:
        return QStringLiteral("stopped");
    case psStarting:
        break;
    }
    return QStringLiteral("starting");
}

bool TestDesktop::WithSettings(const std::function<void(TfmSettings*)>& act) {
    bool acted = false;
    // The trigger below does not return while the modal dialog is up, so the work is queued to run
    // inside the dialog's event loop; fmSettings is non-null only while the dialog exists.
    QTimer::singleShot(0, [&] {
        if (fmSettings != nullptr) {
            acted = true;
            act(fmSettings);
        }
    });
    // A dialog still open after 10 s is closed, so that a broken dialog fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Rejecting the dialog ends its event loop, so the trigger returns.
    connect(&watchdog, &QTimer::timeout, [] {
        if (fmSettings != nullptr) {
            fmSettings->reject();
        }
    });
    watchdog.start(10000);
    w.action(QStringLiteral("actSettings"))->trigger();
    // Succeeds only if the callback found the dialog and the dialog is gone once the trigger has
    // returned.
    return acted && fmSettings == nullptr;
}

void TestDesktop::hookFollowsPreferenceAtStart_data() {
    QTest::addColumn<bool>("keys");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestDesktop::hookFollowsPreferenceAtStart() {
    QFETCH(bool, keys);
    StartBook(0, keys);
    // The player appears on the bus only when media key support is on.
    QCOMPARE(VelmoraListed(), keys);
    // The shut-down takes it away again.
    w.Stop();
    QVERIFY(!VelmoraListed());
}

void TestDesktop::settingsDialogSwitchesHook_data() {
    QTest::addColumn<bool>("keysBefore");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("listed");
    // The value read back from the ini file, compared only when the dialog is confirmed with OK.
    QTest::addColumn<QString>("storedSecs");
    QTest::newRow("turned on") << false << true << true << "30" << true << "30";
    QTest::newRow("turned off") << true << false << true << "30" << false << "30";
    QTest::newRow("unchanged on") << true << true << true << "30" << true << "30";
    // Cancelled: the hook and the stored value stay as they were, whatever was checked or typed.
    QTest::newRow("off, cancelled") << true << false << false << "60" << true << "";
    QTest::newRow("on, cancelled") << false << true << false << "60" << false << "";
    // 9999 is typed into the field, but 5400 is what gets stored: the field holds nothing above
    // that bound.
    QTest::newRow("above the bound") << false << false << true << "9999" << false << "5400";
}

void TestDesktop::settingsDialogSwitchesHook() {
    QFETCH(bool, keysBefore);
    QFETCH(bool, checked);
    QFETCH(bool, ok);
    QFETCH(QString, typed);
    QFETCH(bool, listed);
    QFETCH(QString, storedSecs);
    StartBook(0, keysBefore);
    QCOMPARE(VelmoraListed(), keysBefore);
    // Read before the dialog, so that a cancelled dialog can be checked to leave the ini value
    // unchanged.
    const QString iniBefore =
        IniFile(GetIniPath())
            .readString(QStringLiteral("Preferences"), QStringLiteral("SkipCommercialsSecs"), {});
    QVERIFY(WithSettings([&](TfmSettings* dialog) {
        dialog->scrbEnableMultimediaKeySupport->setChecked(checked);
        // The spin box's own line edit; selecting all first makes the typed text replace the old
        // value instead of adding to it.
        auto* edit = dialog->ssedSkipCommercialsSecs->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        (ok ? dialog->skbtOk : dialog->skbtCancel)->click();
    }));
    QCOMPARE(VelmoraListed(), listed);
    // The global preference follows the check box only on OK; a cancel keeps the value it had
    // before.
    QCOMPARE(MultimediaKeySupportEnabled, ok ? checked : keysBefore);
    const QString iniAfter =
        IniFile(GetIniPath())
            .readString(QStringLiteral("Preferences"), QStringLiteral("SkipCommercialsSecs"), {});
    QCOMPARE(iniAfter, ok ? storedSecs : iniBefore);
}

void TestDesktop::mediaControlsActByTable_data() {
    QTest::addColumn<int>("startFile");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("afterFile");
    QTest::addColumn<QString>("status");
    // Each row: file to start on, state before, playerctl command, state after, file after, and
    // the status playerctl reports.
    QTest::newRow("play-pause when stopped") << 0 << "stopped"
                                             << "play-pause"
                                             << "playing" << 0 << "Playing";
    QTest::newRow("play-pause when playing") << 0 << "playing"
                                             << "play-pause"
                                             << "paused" << 0 << "Paused";
    QTest::newRow("play when stopped") << 0 << "stopped"
                                       << "play"
                                       << "playing" << 0 << "Playing";
    QTest::newRow("play when paused") << 0 << "paused"
                                      << "play"
                                      << "playing" << 0 << "Playing";
    QTest::newRow("play when playing") << 0 << "playing"
                                       << "play"
                                       << "playing" << 0 << "Playing";
    QTest::newRow("pause when playing") << 0 << "playing"
                                        << "pause"
                                        << "paused" << 0 << "Paused";
    QTest::newRow("pause when paused") << 0 << "paused"
                                       << "pause"
                                       << "paused" << 0 << "Paused";
    // Pause has no effect on a stopped player.
    QTest::newRow("pause when stopped") << 0 << "stopped"
                                        << "pause"
                                        << "stopped" << 0 << "Stopped";
    QTest::newRow("next") << 0 << "playing"
                          << "next"
                          << "playing" << 1 << "Playing";
    // Starts on the last file, so previous moves back to file 1.
    QTest::newRow("previous") << 2 << "playing"
                              << "previous"
                              << "playing" << 1 << "Playing";
    QTest::newRow("stop") << 1 << "playing"
                          << "stop"
                          << "stopped" << 1 << "Stopped";
}

void TestDesktop::mediaControlsActByTable() {
    QFETCH(int, startFile);
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QString, after);
    QFETCH(int, afterFile);
    QFETCH(QString, status);
    StartBook(startFile);
    QVERIFY(Enter(before));
    // Kept for the "play when playing" row, which checks that the position moved on.
    const std::int64_t positionBefore = GetPositionMs(w.state().Player.Channel);
    // Exit code 0 only shows that playerctl sent the command; what it did is checked below.
    QCOMPARE(Velmora(command).exitCode, 0);
    // A command that does nothing: give it time to show that it does nothing.
    if (after == before && afterFile == startFile) {
        // A QTRY passes at once when the state already matches, so a wrong change is given time to
        // show before the checks.
        QTest::qWait(400);
    }
    QTRY_COMPARE(StateName(), after);
    QTRY_COMPARE(CurrentPlace(), afterFile);
    // The status comes from the bus with a capital letter, as in "Playing".
    QTRY_COMPARE(Velmora(QStringLiteral("status")).out, status);
    if (command == QLatin1String("play") && before == QLatin1String("playing")) {
        // Still the same stream, further on: it was not paused and started again.
        QVERIFY(GetPositionMs(w.state().Player.Channel) > positionBefore);
    }
}

void TestDesktop::metadataNamesFileAndBook() {
    StartBook(0);
    // Prints the file's URL and the album, joined by "|".
    const QStringList format{QStringLiteral("--format"), QStringLiteral("{{xesam:url}}|{{xesam:album}}")};
    const auto expected = [this](int place) {
        // The URL is the local path of the file at that place in the list, fully encoded, and the
        // album is the book's name.
        return QUrl::fromLocalFile(w.ListPaths().at(place)).toString(QUrl::FullyEncoded) +
               QStringLiteral("|Tolvenbury");
    };
    // Even before any playback the metadata names the current file.
    QCOMPARE(Velmora(QStringLiteral("metadata"), format).out, expected(0));
    QVERIFY(Enter(QStringLiteral("playing")));
    QCOMPARE(Velmora(QStringLiteral("next")).exitCode, 0);
    QTRY_COMPARE(CurrentPlace(), 1);
    // The metadata changes after the switch, so it is polled until it names file 1.
    QTRY_COMPARE(Velmora(QStringLiteral("metadata"), format).out, expected(1));
}

void TestDesktop::volumeFromMediaControls_data() {
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    // playerctl sets 0.3, the slider shows 30, the book stores 30, and playerctl reads back
    // "0.300000" with six decimals.
    QTest::newRow("set as the slider sets it") << false << 30 << 30 << "0.300000";
    // Muted, the slider is out of use and keeps its bottom place; the book keeps its volume.
    QTest::newRow("muted") << true << 0 << 100 << "0.000000";
}

void TestDesktop::volumeFromMediaControls() {
    QFETCH(bool, muted);
    QFETCH(int, slider);
    QFETCH(int, stored);
    QFETCH(QString, shown);
    StartBook(0);
    const std::int32_t book = w.state().Player.CurAbookID;
    // A new book starts at full volume: 100 on the slider is shown as 1.000000.
    QCOMPARE(Velmora(QStringLiteral("volume")).out, QStringLiteral("1.000000"));
    if (muted) {
        w.action(QStringLiteral("miMute"))->trigger();
        // Muted, the player reports a volume of 0 to the bus.
        QCOMPARE(Velmora(QStringLiteral("volume")).out, QStringLiteral("0.000000"));
    }
    QVERIFY(Enter(QStringLiteral("playing")));
    QCOMPARE(Velmora(QStringLiteral("volume"), {QStringLiteral("0.3")}).exitCode, 0);
    if (!muted) {
        // The slider is checked only unmuted; muted it stays at 0.
        QTRY_COMPARE(w.panel().stbVolume->Value(), slider);
    }
    // playerctl reads the volume after its request has been answered and shown.
    QTRY_COMPARE(Velmora(QStringLiteral("volume")).out, shown);
    QCOMPARE(w.panel().stbVolume->Value(), slider);
    // The volume belongs to the book, so it is read back from the library: 30 after the change, or
    // still 100 when muted.
    QCOMPARE(Library(*dmMain).ReadAbook(book)->AbookVolume, stored);
}

void TestDesktop::windowMediaKeys_data() {
    QTest::addColumn<bool>("keys");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("afterFile");
    QTest::newRow("play") << true << "stopped" << int(Qt::Key_MediaPlay) << "playing" << 0;
    QTest::newRow("play while playing") << true << "playing" << int(Qt::Key_MediaPlay) << "playing" << 0;
    QTest::newRow("pause") << true << "playing" << int(Qt::Key_MediaPause) << "paused" << 0;
    QTest::newRow("toggle") << true << "paused" << int(Qt::Key_MediaTogglePlayPause) << "playing" << 0;
    QTest::newRow("next") << true << "playing" << int(Qt::Key_MediaNext) << "playing" << 1;
    // On the first file, previous has nothing to go back to and the player stays stopped on file
    // 0.
    QTest::newRow("previous on the first")
        << true << "stopped" << int(Qt::Key_MediaPrevious) << "stopped" << 0;
    QTest::newRow("stop") << true << "playing" << int(Qt::Key_MediaStop) << "stopped" << 0;
    // With support off the key is ignored and nothing starts.
    QTest::newRow("support off") << false << "stopped" << int(Qt::Key_MediaTogglePlayPause) << "stopped" << 0;
}

void TestDesktop::windowMediaKeys() {
    QFETCH(bool, keys);
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(int, afterFile);
    StartBook(0, keys);
    QVERIFY(Enter(before));
    // Pressed in the file list: the key reaches the window from wherever the focus is.
    // Media keys carry no text, which keyClick would want to make up.
    QTest::sendKeyEvent(QTest::Press, w.fm().vstFileList, static_cast<Qt::Key>(key), QString(),
                        Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, w.fm().vstFileList, static_cast<Qt::Key>(key), QString(),
                        Qt::NoModifier);
    // Every row starts on file 0, so a row that expects no change ends on file 0.
    if (after == before && afterFile == 0) {
        QTest::qWait(400);
    }
    QTRY_COMPARE(StateName(), after);
    QTRY_COMPARE(CurrentPlace(), afterFile);
}

void TestDesktop::thumbButtonsFromFirstActivation() {
    int entriesDuringStart = -1;
    // Runs during Start and counts the tray menu's entries then; the taskbar buttons must not be
    // there yet.
    w.program().AddStartupStep([&entriesDuringStart](TfmMain& fm) {
        entriesDuringStart = static_cast<int>(fm.chrome().tiMain()->contextMenu()->actions().size());
    });
    StartBook(0);
    QCOMPARE(entriesDuringStart, 0);
    w.fm().activateWindow();
    // Activation is asynchronous, so the desktop state is polled.
    QTRY_VERIFY(w.fm().desktop().TaskbarActive());
    QStringList hints;
    QList<int> ids;
    for (QAction* entry : w.fm().chrome().tiMain()->contextMenu()->actions()) {
        hints << entry->toolTip();
        ids << entry->data().toInt();
    }
    // Button ids 0 to 3 are previous, play, stop and next, the same ids thumbButtonsActLikeActions
    // sends.
    QCOMPARE(ids, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(hints, (QStringList{"Play the previous file in the list", "Start the playback",
                                 "Stop the playback", "Play the next file in the list"}));
    // Later activations and a return from the tray add nothing.
    w.fm().desktop().dsfMainActivate();
    w.fm().chrome().RestoreFromTray();
    // Still four entries: nothing was added twice.
    QCOMPARE(w.fm().chrome().tiMain()->contextMenu()->actions().size(), 4);
}

void TestDesktop::thumbButtonsActLikeActions_data() {
    QTest::addColumn<int>("startFile");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("afterFile");
    QTest::addColumn<QString>("playHint");
    QTest::addColumn<QString>("playIcon");
    // Id 1 is the play/pause button: its hint and icon show what a click would do next.
    QTest::newRow("play") << 0 << "stopped" << 1 << "playing" << 0 << "Pause the playback"
                          << "PAUSE";
    QTest::newRow("pause") << 0 << "playing" << 1 << "paused" << 0 << "Resume the playback"
                           << "PLAY";
    QTest::newRow("resume") << 0 << "paused" << 1 << "playing" << 0 << "Pause the playback"
                            << "PAUSE";
    QTest::newRow("stop") << 0 << "playing" << 2 << "stopped" << 0 << "Start the playback"
                          << "PLAY";
    QTest::newRow("next") << 0 << "playing" << 3 << "playing" << 1 << "Pause the playback"
                          << "PAUSE";
    QTest::newRow("previous") << 1 << "playing" << 0 << "playing" << 0 << "Pause the playback"
                              << "PAUSE";
    // On the first file and stopped, previous changes nothing, and the button still offers to
    // start.
    QTest::newRow("previous on the first") << 0 << "stopped" << 0 << "stopped" << 0 << "Start the playback"
                                           << "PLAY";
    // Id 4 has no button, so the click goes straight to the handler and must change nothing.
    QTest::newRow("unknown id") << 0 << "playing" << 4 << "playing" << 0 << "Pause the playback"
                                << "PAUSE";
}

void TestDesktop::thumbButtonsActLikeActions() {
    QFETCH(int, startFile);
    QFETCH(QString, before);
    QFETCH(int, id);
    QFETCH(QString, after);
    QFETCH(int, afterFile);
    QFETCH(QString, playHint);
    QFETCH(QString, playIcon);
    StartBook(startFile);
    w.fm().desktop().dsfMainActivate();
    QVERIFY(Enter(before));
    // A known id is triggered as the user would; an unknown one gets no entry, so the click
    // handler is called with the id directly.
    if (QAction* entry = w.fm().desktop().ThumbButton(id)) {
        entry->trigger();
    } else {
        w.fm().desktop().fsptmMainThumbButtonClick(id);
    }
    if (after == before && afterFile == startFile) {
        QTest::qWait(400);
    }
    QTRY_COMPARE(StateName(), after);
    QTRY_COMPARE(CurrentPlace(), afterFile);
    QAction* playPause = w.fm().desktop().ThumbButton(1);
    QTRY_COMPARE(playPause->toolTip(), playHint);
    // The icon must be the very one the chrome supplies for that name, compared pixel by pixel.
    QCOMPARE(IconImage(playPause->icon()), IconImage(ChromeIcon(playIcon)));
}

void TestDesktop::shellExtensionAtStart_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tag");
    QTest::newRow("missing") << false << false << false << "Re&gister Shell Extension" << 0;
    // A registration left behind without the extension entry is not honoured: the item stays
    // disabled and offers to register.
    QTest::newRow("missing, an old registration")
        << false << true << false << "Re&gister Shell Extension" << 0;
    QTest::newRow("present") << true << false << true << "Re&gister Shell Extension" << 0;
    // Tag 1 marks the extension as registered, tag 0 as not.
    QTest::newRow("registered") << true << true << true << "Unre&gister Shell Extension" << 1;
}

void TestDesktop::shellExtensionAtStart() {
    QFETCH(bool, present);
    QFETCH(bool, registered);
    QFETCH(bool, enabled);
    QFETCH(QString, caption);
    QFETCH(int, tag);
    const QString name = DesktopEntryShellExtension::EntryFileName();
    if (present) {
        // Puts the extension entry into the temporary extension folder, where the program looks
        // for it.
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), m_extDir.filePath(name)));
    }
    if (registered) {
        // An entry file under the data home's applications folder counts as a registration.
        velmora::test::MakeFile(w.home().dataHome(), QStringLiteral("applications/") + name);
    }
    StartBook(0);
    QAction* action = w.action(QStringLiteral("actRegUnregShlExt"));
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->data().toInt(), tag);
}

void TestDesktop::shellExtensionRegisterAndUnregister() {
    const QString name = DesktopEntryShellExtension::EntryFileName();
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), m_extDir.filePath(name)));
    StartBook(0);
    // Where registration installs the entry.
    const QString installed = w.home().dataHome() + QStringLiteral("/applications/") + name;
    QAction* action = w.action(QStringLiteral("actRegUnregShlExt"));
    QVERIFY(!QFile::exists(installed));

    // Each trigger switches between register and unregister, and text and tag follow.
    action->trigger();
    QVERIFY(QFile::exists(installed));
    QCOMPARE(action->text(), QStringLiteral("Unre&gister Shell Extension"));
    QCOMPARE(action->data().toInt(), 1);

    action->trigger();
    QVERIFY(!QFile::exists(installed));
    QCOMPARE(action->text(), QStringLiteral("Re&gister Shell Extension"));
    QCOMPARE(action->data().toInt(), 0);
}

void TestDesktop::shellExtensionFailedRegistrationKeepsState() {
    const QString name = DesktopEntryShellExtension::EntryFileName();
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_SHELLEXT_ENTRY), m_extDir.filePath(name)));
    // A file where the applications folder should be: the registration cannot put the entry there.
    velmora::test::MakeFile(w.home().dataHome(), QStringLiteral("applications"));
    StartBook(0);
    QAction* action = w.action(QStringLiteral("actRegUnregShlExt"));
    action->trigger();
    QCOMPARE(action->text(), QStringLiteral("Re&gister Shell Extension"));
    QCOMPARE(action->data().toInt(), 0);
    // The failure leaves no question or message for the user.
    QVERIFY(w.Asked().isEmpty());
}

void TestDesktop::homePagesOpened_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("url");
    QTest::newRow("company") << "miCompanyHomePage" << CompanyHomePageUrl;
    QTest::newRow("program") << "miProgramHomePage" << ProgramHomePageUrl;
}

void TestDesktop::homePagesOpened() {
    QFETCH(QString, item);
    QFETCH(QString, url);
    StartBook(0, false);
    UrlRecorder urls;
    // Routes https links to the recorder instead of a browser; the handler is removed right after,
    // so other tests open nothing through it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "Open");
    w.action(item)->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Exactly one URL, the one that belongs to the item.
    QCOMPARE(urls.opened, QList<QUrl>{QUrl(url)});
}

void TestDesktop::pellmoorAndAboutFromTheWindow() {
    StartBook(0, false);
    // No download tool on PATH: the question, answered No, opens nothing.
    const QByteArray oldPath = qgetenv("PATH");
    // Points PATH at an empty folder so the tool cannot be found.
    qputenv("PATH", w.HomeDir(QStringLiteral("empty")).toUtf8());
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "Open");
    // The answer is queued before the trigger, because the question is asked while the trigger
    // runs.
    w.answerer().AnswerMessage(MsgResult::No);
    w.action(QStringLiteral("actRunPellmoor"))->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // PATH is restored before any check, so a failing check cannot leave it changed for later
    // tests.
    qputenv("PATH", oldPath);
    QCOMPARE(w.Asked().size(), 1);
    QCOMPARE(w.Asked().first().text,
             QStringLiteral("Cannot find the Pellmoor installed. Do you want to download it?"));
    QVERIFY(urls.opened.isEmpty());

    // About: shown over the window while it is up, gone afterwards.
    QWidget* owner = nullptr;
    // Runs inside the About dialog's modal loop: it records the dialog's parent and closes it with
    // OK.
    QTimer::singleShot(0, [&owner] {
        if (fmAbout != nullptr) {
            owner = fmAbout->parentWidget();
            fmAbout->skbtOk->click();
        }
    });
    w.action(QStringLiteral("miAbout"))->trigger();
    QCOMPARE(owner, &w.fm());
    // The dialog is destroyed once it closes.
    QVERIFY(fmAbout == nullptr);
}

// The window needs a full GUI application.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
