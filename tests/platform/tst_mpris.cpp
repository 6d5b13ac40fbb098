// The media-key hook as a real MPRIS client (playerctl) and a D-Bus observer see it, on a private
// session bus.

#include "platform/mpris/appcommand.h"
#include "platform/mpris/mprisservice.h"
#include "playerctl.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace velmora;

namespace {

using velmora::test::Playerctl;
using velmora::test::ToolRun;

} // namespace

// Records the PropertiesChanged signals a second connection receives.
class ChangeObserver : public QObject {
    Q_OBJECT
public:
    // Each signal's interface name and changed properties, in arrival order; the list of
    // invalidated properties is dropped.
    QList<QPair<QString, QVariantMap>> changes;

public slots:
    void Changed(const QString& interfaceName, const QVariantMap& changed, const QStringList&) {
        changes.append({interfaceName, changed});
    }
};

// Runs one MprisService per test on the session bus and drives it through the playerctl tool and
// through raw D-Bus Get and Set calls. It records what the service emits back, AppCommand codes
// and volume requests, in m_received and m_volumes.
class TestMpris : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void visibleOnlyWhileHookSet();
    void commandsArriveAsAppCommands_data();
    void commandsArriveAsAppCommands();
    void statusFollowsWindow_data();
    void statusFollowsWindow();
    void metadataNamesFileAndBook();
    void rootAndCapabilities_data();
    void rootAndCapabilities();
    void changesAreAnnounced();
    void volumeShownAsPushed();
    void volumeRequests_data();
    void volumeRequests();
    void secondServiceCannotTakeName();

private:
    // Both helpers return something the test can compare. GetProperty gives an invalid QVariant on
    // error or timeout. SetProperty gives an empty string on success, the D-Bus error name on
    // error, or "no answer".
    QVariant GetProperty(const QString& interfaceName, const QString& name);
    QString SetProperty(const QString& interfaceName, const QString& name, const QVariant& value);

    // Made in init and destroyed in cleanup, so each test starts with a service that has not taken
    // the bus name.
    std::unique_ptr<MprisService> m_service;
    QList<int> m_received;
    QList<double> m_volumes;
};

// Fails the whole test case at once when the bus or the tool is absent, instead of every test
// failing separately.
void TestMpris::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(), "playerctl is missing");
}

void TestMpris::init() {
    m_received.clear();
    m_volumes.clear();
    m_service = std::make_unique<MprisService>();
    // Codes and volumes are appended in arrival order; the tests compare whole lists, so an extra
    // or a missing command shows.
    connect(m_service.get(), &MprisService::AppCommand, this, [this](int code) { m_received.append(code); });
    connect(m_service.get(), &MprisService::VolumeRequested, this,
            [this](double volume) { m_volumes.append(volume); });
}

void TestMpris::cleanup() {
    m_service.reset();
}

QVariant TestMpris::GetProperty(const QString& interfaceName, const QString& name) {
    // From a connection of its own, asynchronously: the service answers from this thread's event loop.
    QDBusConnection observer =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer"));
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(MprisService::ServiceName), QString::fromLatin1(MprisService::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interfaceName << name;
    QDBusPendingReply<QDBusVariant> reply = observer.asyncCall(get);
    QElapsedTimer waited;
    waited.start();
    // Pumps events in steps of up to 20 ms for at most 10 s, so the service, living on this
    // thread, can answer the call.
    while (!reply.isFinished() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!reply.isFinished() || reply.isError())
        return {};
    return reply.value().variant();
}

QString TestMpris::SetProperty(const QString& interfaceName, const QString& name, const QVariant& value) {
    QDBusConnection observer =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer"));
    QDBusMessage set = QDBusMessage::createMethodCall(
        QString::fromLatin1(MprisService::ServiceName), QString::fromLatin1(MprisService::ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << interfaceName << name << QVariant::fromValue(QDBusVariant(value));
    QDBusPendingCall reply = observer.asyncCall(set);
    QElapsedTimer waited;
    waited.start();
    while (!reply.isFinished() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!reply.isFinished())
        return QStringLiteral("no answer");
    return reply.isError() ? reply.error().name() : QString();
}

void TestMpris::visibleOnlyWhileHookSet() {
    // Before SetMMShellHook, the player list must not include velmora.
    QVERIFY(!Playerctl({QStringLiteral("-l")}).out.contains(QStringLiteral("velmora")));

    QVERIFY(m_service->SetMMShellHook());
    QVERIFY(m_service->IsHookSet());
    // Exactly one player is listed, so no other service holds a name on this bus.
    QCOMPARE(Playerctl({QStringLiteral("-l")}).out.split(QLatin1Char('\n')),
             QStringList{QStringLiteral("velmora")});
    QVERIFY(m_service->SetMMShellHook()); // a second set changes nothing
    QCOMPARE(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("play")}).exitCode,
             0);
    // QTRY_COMPARE is needed because the command reaches the service through the event loop, after
    // playerctl has exited.
    QTRY_COMPARE(m_received, QList<int>{APPCOMMAND_MEDIA_PLAY});

    QVERIFY(m_service->UnSetMMShellHook());
    QVERIFY(!m_service->IsHookSet());
    QVERIFY(!Playerctl({QStringLiteral("-l")}).out.contains(QStringLiteral("velmora")));
    // With the name released, playerctl finds no such player and exits non-zero.
    QVERIFY(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("play")}).exitCode !=
            0);
    // Gives a late delivery time to arrive before checking that none came.
    QTest::qWait(100);
    QCOMPARE(m_received, QList<int>{APPCOMMAND_MEDIA_PLAY});

    // Set again after removal: back on the bus.
    QVERIFY(m_service->SetMMShellHook());
    QVERIFY(Playerctl({QStringLiteral("-l")}).out.contains(QStringLiteral("velmora")));
}

void TestMpris::commandsArriveAsAppCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    // Each playerctl command, with the AppCommand code the service must emit for it.
    QTest::newRow("play-pause") << "play-pause" << 14;
    QTest::newRow("play") << "play" << 46;
    QTest::newRow("pause") << "pause" << 47;
    QTest::newRow("next") << "next" << 11;
    QTest::newRow("previous") << "previous" << 12;
    QTest::newRow("stop") << "stop" << 13;
}

void TestMpris::commandsArriveAsAppCommands() {
    QFETCH(QString, command);
    QFETCH(int, code);
    // The service relays whatever the state: the window decides what Play while playing does.
    m_service->SetPlaybackStatus(MprisPlaybackStatus::Playing);
    QVERIFY(m_service->SetMMShellHook());
    QCOMPARE(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), command}).exitCode, 0);
    QTRY_COMPARE(m_received, QList<int>{code});
}

void TestMpris::statusFollowsWindow_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stopped") << int(MprisPlaybackStatus::Stopped) << "Stopped";
    QTest::newRow("playing") << int(MprisPlaybackStatus::Playing) << "Playing";
    QTest::newRow("paused") << int(MprisPlaybackStatus::Paused) << "Paused";
}

void TestMpris::statusFollowsWindow() {
    QFETCH(int, status);
    QFETCH(QString, shown);
    QVERIFY(m_service->SetMMShellHook());
    // Through playing first, so that every row is a change while set.
    m_service->SetPlaybackStatus(MprisPlaybackStatus::Playing);
    m_service->SetPlaybackStatus(static_cast<MprisPlaybackStatus>(status));
    // playerctl prints the PlaybackStatus string as the service shows it.
    QCOMPARE(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("status")}).out,
             shown);
}

void TestMpris::metadataNamesFileAndBook() {
    QVERIFY(m_service->SetMMShellHook());
    m_service->SetTrack(
        {7, QStringLiteral("/books/Tolvenbury/Chapter 01.mp3"), QStringLiteral("Tolvenbury"), 90500});
    // The trackid is /org/velmora/file/ followed by the id, and the title is the file name without
    // its folders. The album is the book, and the url is the path as a file URL with the space
    // encoded as %20. The length 90500 appears multiplied by 1000 as 90500000 in mpris:length,
    // which MPRIS counts in microseconds.
    const QStringList args{
        QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("metadata"),
        QStringLiteral("--format"),
        QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:album}}|{{xesam:url}}|{{mpris:length}}")};
    // playerctl quotes object paths.
    QCOMPARE(Playerctl(args).out, QStringLiteral("'/org/velmora/file/7'|Chapter 01.mp3|Tolvenbury|"
                                                 "file:///books/Tolvenbury/Chapter%2001.mp3|90500000"));

    // An empty track gives the standard NoTrack id and empty fields.
    m_service->SetTrack({});
    QCOMPARE(Playerctl(args).out, QStringLiteral("'/org/mpris/MediaPlayer2/TrackList/NoTrack'||||"));
}

void TestMpris::rootAndCapabilities_data() {
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    QTest::newRow("Identity") << root << "Identity" << QVariant(QStringLiteral("Velmora"));
    QTest::newRow("DesktopEntry") << root << "DesktopEntry" << QVariant(QStringLiteral("velmora"));
    QTest::newRow("CanQuit") << root << "CanQuit" << QVariant(false);
    // The values the service shows after SetCapabilities(false, true, false, true) in
    // rootAndCapabilities; CanControl and CanSeek take no part of those arguments here.
    QTest::newRow("CanPlay") << player << "CanPlay" << QVariant(false);
    QTest::newRow("CanPause") << player << "CanPause" << QVariant(true);
    QTest::newRow("CanGoNext") << player << "CanGoNext" << QVariant(false);
    QTest::newRow("CanGoPrevious") << player << "CanGoPrevious" << QVariant(true);
    QTest::newRow("CanControl") << player << "CanControl" << QVariant(true);
    QTest::newRow("CanSeek") << player << "CanSeek" << QVariant(false);
}

void TestMpris::rootAndCapabilities() {
    QFETCH(QString, interfaceName);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    // Set before the hook, so the values must already hold when the name appears on the bus.
    m_service->SetCapabilities(false, true, false, true);
    QVERIFY(m_service->SetMMShellHook());
    QCOMPARE(GetProperty(interfaceName, property), expected);
}

void TestMpris::changesAreAnnounced() {
    QVERIFY(m_service->SetMMShellHook());
    QDBusConnection observer =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("observer"));
    ChangeObserver seen;
    QVERIFY(observer.connect(
        {}, QString::fromLatin1(MprisService::ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), &seen, SLOT(Changed(QString, QVariantMap, QStringList))));
    // Let the match rule reach the bus before the first signal.
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    QVERIFY(observer.call(ping).type() == QDBusMessage::ReplyMessage);

    // The first change from the service's starting status gives one signal on the Player interface
    // carrying PlaybackStatus.
    m_service->SetPlaybackStatus(MprisPlaybackStatus::Paused);
    QTRY_COMPARE(seen.changes.size(), 1);
    QCOMPARE(seen.changes[0].first, QStringLiteral("org.mpris.MediaPlayer2.Player"));
    QCOMPARE(seen.changes[0].second.value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Paused"));

    m_service->SetPlaybackStatus(MprisPlaybackStatus::Paused); // no change, nothing announced
    m_service->SetCapabilities(true, true, false, true);
    // The repeated Paused sent nothing, so the second signal is the capabilities one; it carries
    // only CanGoNext, the one shown value that changed.
    QTRY_COMPARE(seen.changes.size(), 2);
    QCOMPARE(seen.changes[1].second.keys(), QStringList{QStringLiteral("CanGoNext")});
    QCOMPARE(seen.changes[1].second.value(QStringLiteral("CanGoNext")), QVariant(false));

    m_service->SetTrack({3, QStringLiteral("/b/one.ogg"), QStringLiteral("Book"), 1000});
    QTRY_COMPARE(seen.changes.size(), 3);
    // A new track changes Metadata, which is announced in the third signal.
    QVERIFY(seen.changes[2].second.contains(QStringLiteral("Metadata")));
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}

void TestMpris::volumeShownAsPushed() {
    QVERIFY(m_service->SetMMShellHook());
    // The pushed value is what both a Get and playerctl show; playerctl prints it with six
    // decimals.
    m_service->SetVolume(0.25);
    QCOMPARE(GetProperty(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume")),
             QVariant(0.25));
    QCOMPARE(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("volume")}).out,
             QStringLiteral("0.250000"));
}

void TestMpris::volumeRequests_data() {
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<QList<double>>("requested");
    // Each row sends one Volume and expects the requests emitted: the sent value clamped to 0..1
    // (1.7 gives 1.0, -0.3 gives 0.0), then the 0.25 sent after it; NaN emits nothing.
    QTest::newRow("within") << QVariant(0.4) << QList<double>{0.4, 0.25};
    QTest::newRow("silent") << QVariant(0.0) << QList<double>{0.0, 0.25};
    QTest::newRow("below silence counts as silence") << QVariant(-0.3) << QList<double>{0.0, 0.25};
    QTest::newRow("above full counts as full") << QVariant(1.7) << QList<double>{1.0, 0.25};
    QTest::newRow("not a number is ignored") << QVariant(std::nan("")) << QList<double>{0.25};
}

void TestMpris::volumeRequests() {
    QFETCH(QVariant, sent);
    QFETCH(QList<double>, requested);
    QVERIFY(m_service->SetMMShellHook());
    // 0.8 differs from every value sent, so the last check shows that requests alone never change
    // the shown volume.
    m_service->SetVolume(0.8);
    // Taken, and handed to the window; what Volume shows is what the window pushes in afterwards.
    QCOMPARE(SetProperty(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"), sent),
             QString());
    // A second request behind it: once that has arrived, the first has been heard or dropped.
    QCOMPARE(SetProperty(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume"), 0.25),
             QString());
    // Waits for the count first, so the exact comparison below runs only once every request has
    // arrived.
    QTRY_COMPARE(m_volumes.size(), requested.size());
    QCOMPARE(m_volumes, requested);
    QCOMPARE(m_service->Volume(), 0.8);
}

void TestMpris::secondServiceCannotTakeName() {
    QVERIFY(m_service->SetMMShellHook());
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    {
        // A second service on its own connection cannot own the name the first one holds, so
        // SetMMShellHook fails and IsHookSet stays false.
        MprisService second(other);
        QVERIFY(!second.SetMMShellHook());
        QVERIFY(!second.IsHookSet());
    }
    // The second service is destroyed in the block above before its connection is dropped here.
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    // The first keeps the name and still answers.
    QCOMPARE(Playerctl({QStringLiteral("-p"), QStringLiteral("velmora"), QStringLiteral("next")}).exitCode,
             0);
    // The next command still reaches the first service.
    QTRY_COMPARE(m_received, QList<int>{APPCOMMAND_MEDIA_NEXTTRACK});
}

// Runs the tests under a QCoreApplication, without a GUI, so D-Bus calls are served by its event
// loop.
QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
