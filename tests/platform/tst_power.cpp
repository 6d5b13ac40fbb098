// The power layer against stand-ins for logind and the desktops' session managers on two private
// buses of our own. The real system bus is never reached: the test fails before any request when
// the bus it talks to is not the one it started.

#include "platform/power/powercontrol.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/prctl.h>

using namespace velmora;

// Registers PowerAction with Qt's meta-type system, which QTest::addColumn<PowerAction> and QFETCH
// need in order to carry it in the rows of calls_data.
Q_DECLARE_METATYPE(velmora::PowerAction)

namespace {

// Everything the stand-ins were asked, in order, shared with the test thread.
struct Recorder {
    QMutex mutex;
    QStringList calls;
    std::atomic<int> logindVersion{252};
    // The desktop's session manager answers a log-off with an error (an inhibitor, a wrong phase).
    std::atomic<bool> sessionManagerRefuses{false};

    // Each entry is one line such as "login1 PowerOffWithFlags 1", built by StandIn::Record.
    void Add(const QString& call) {
        QMutexLocker lock(&mutex);
        calls << call;
    }
    // Hands back every call since the last Take and leaves the list empty. A test that takes once
    // before acting and once after therefore sees only the calls its own action caused.
    QStringList Take() {
        QMutexLocker lock(&mutex);
        return std::exchange(calls, {});
    }
};

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// What each stand-in records: the method, its arguments, and whether it might have prompted.
class StandIn : public QObject, protected QDBusContext {
    Q_OBJECT // so that QtDBus finds the context through the meta-object
        public : explicit StandIn(Recorder& recorder, const QString& who)
        : m_recorder(recorder), m_who(who) {}

protected:
    // message() only means something while QtDBus is dispatching a call to this object, so Record
    // must be called from inside a slot. No expected list here carries the " (interactive)"
    // suffix, so those checks also show that no request allowed interactive authorization.
    void Record(const QString& call) {
        const bool interactive = message().isInteractiveAuthorizationAllowed();
        m_recorder.Add(m_who + " " + call + (interactive ? " (interactive)" : ""));
    }
    // Read afresh on each call, so a version the test sets applies to the very next request.
    int Version() const { return m_recorder.logindVersion.load(); }
    void RefuseIfAsked() {
        if (m_recorder.sessionManagerRefuses.load())
            sendErrorReply(QStringLiteral("org.gnome.SessionManager.NotInRunning"),
                           QStringLiteral("refused"));
    }
    Recorder& m_recorder;
    // The prefix of each recorded line, e.g. "login1" or "gnome".
    QString m_who;
};

// Answers at /org/freedesktop/login1 as whichever logind version Recorder::logindVersion names;
// that version decides which of its methods fail.
class Login1Manager : public StandIn {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    using StandIn::StandIn;

public slots:
    // "login1 PowerOff 0" in an expected list means this older call arrived with false.
    void PowerOff(bool interactive) { Record(QStringLiteral("PowerOff %1").arg(interactive)); }
    void Reboot(bool interactive) { Record(QStringLiteral("Reboot %1").arg(interactive)); }
    void PowerOffWithFlags(qulonglong flags) { WithFlags(QStringLiteral("PowerOffWithFlags"), flags); }
    void RebootWithFlags(qulonglong flags) { WithFlags(QStringLiteral("RebootWithFlags"), flags); }
    // Below 243 every id fails; from 243 on, only "auto" succeeds. With version 242 the code under
    // test gets NoSuchSession for "auto", and the "logind without \"auto\"" row expects it to fall
    // back to GetSessionByPID.
    QDBusObjectPath GetSession(const QString& id) {
        Record("GetSession " + id);
        // An older logind knows no "auto" and looks for a session of that name; the stand-in plays
        // one below 243.
        if (Version() < 243 || id != QLatin1String("auto")) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), id);
            // Once an error reply has been sent, the returned path is not delivered, so an empty
            // one will do.
            return {};
        }
        return QDBusObjectPath(kSessionPath);
    }
    // Records "self" only when the pid asked about is this test process's own, so "GetSessionByPID
    // self" shows the code asked for its own session. Any pid gets the same session path.
    QDBusObjectPath GetSessionByPID(uint pid) {
        Record(QStringLiteral("GetSessionByPID %1")
                   .arg(pid == uint(QCoreApplication::applicationPid()) ? "self" : "other"));
        return QDBusObjectPath(kSessionPath);
    }

private:
    // The call is recorded before it is judged, so refused attempts still appear in the expected
    // lists. Below 248 the method is unknown. From 256, flags within 0x1f pass; before that, only
    // flags within 0x7. At 252, flags 16 give 16 & ~0x7 = 16, so InvalidArgs comes back and the
    // code retries with 0. At 256, 16 & ~0x1f = 0 and the first call stands.
    void WithFlags(const QString& method, qulonglong flags) {
        Record(QStringLiteral("%1 %2").arg(method).arg(flags));
        if (Version() < 248)
            sendErrorReply(QDBusError::UnknownMethod, method);
        else if ((flags & ~qulonglong(Version() >= 256 ? 0x1f : 0x7)) != 0)
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Invalid flags parameter"));
    }
};

// Exported at kSessionPath; the recorded path shows which object the Terminate request reached.
class Login1Session : public StandIn {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    using StandIn::StandIn;
public slots:
    void Terminate() { Record(QStringLiteral("Terminate ") + message().path()); }
};

// Records the mode, then refuses when Recorder::sessionManagerRefuses is set. The "GNOME refuses"
// row pairs that refusal with an expected false from Perform.
class GnomeSessionManager : public StandIn {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    using StandIn::StandIn;
public slots:
    void Logout(uint mode) {
        Record(QStringLiteral("Logout %1").arg(mode));
        RefuseIfAsked();
    }
};

// Records both flags, so "xfce Logout 0 1" means showDialog false and allowSave true.
class XfceSessionManager : public StandIn {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.xfce.SessionManager")
public:
    using StandIn::StandIn;
public slots:
    void Logout(bool showDialog, bool allowSave) {
        Record(QStringLiteral("Logout %1 %2").arg(showDialog).arg(allowSave));
    }
};

// The slot's lower-case name is the D-Bus method name that ExportAllSlots exports.
class KdeShutdown : public StandIn {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.Shutdown")
public:
    using StandIn::StandIn;
public slots:
    void logout() { Record(QStringLiteral("logout")); }
};

// Runs the stand-ins in a thread of their own, so that the blocking calls of the code under test are
// answered while the test thread waits.
class StandInThread : public QThread {
public:
    // Takes the addresses of the two private buses; nothing connects until run.
    StandInThread(Recorder& recorder, QString systemAddress, QString sessionAddress)
        : m_recorder(recorder), m_systemAddress(std::move(systemAddress)),
          m_sessionAddress(std::move(sessionAddress)) {}

    // Which desktop's session manager is on the session bus: "gnome", "xfce", "kde" or "".
    void SetDesktop(const QString& desktop) {
        QMetaObject::invokeMethod(
            m_context, [this, desktop] { ApplyDesktop(desktop); }, Qt::BlockingQueuedConnection);
    }
    // Written by run before it releases started, and read by the test thread only after acquiring
    // started, which orders the write before the read.
    bool ready = false;
    // Released once whether setup worked or not, so initTestCase waits a bounded time and then
    // checks ready.
    QSemaphore started;

protected:
    void run() override {
        // A plain object owned by this thread, used only as the target that carries SetDesktop's
        // calls onto it.
        QObject context;
        m_context = &context;
        QDBusConnection system =
            QDBusConnection::connectToBus(m_systemAddress, QStringLiteral("standin-system"));
        // Kept on the heap so ApplyDesktop can reach the session connection from calls queued
        // through m_context.
        m_session = new QDBusConnection(
            QDBusConnection::connectToBus(m_sessionAddress, QStringLiteral("standin-session")));
        Login1Manager manager(m_recorder, QStringLiteral("login1"));
        Login1Session session(m_recorder, QStringLiteral("login1"));
        GnomeSessionManager gnome(m_recorder, QStringLiteral("gnome"));
        XfceSessionManager xfce(m_recorder, QStringLiteral("xfce"));
        KdeShutdown kde(m_recorder, QStringLiteral("kde"));
        m_gnome = &gnome;
        m_xfce = &xfce;
        m_kde = &kde;
        // Any failed step leaves ready false. The name org.freedesktop.login1 is claimed last, so
        // by the time initTestCase sees it on the bus, both objects already answer.
        ready = system.isConnected() && m_session->isConnected() &&
                system.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                      QDBusConnection::ExportAllSlots) &&
                system.registerObject(kSessionPath, &session, QDBusConnection::ExportAllSlots) &&
                system.registerService(QStringLiteral("org.freedesktop.login1"));
        started.release();
        // Serves requests until cleanupTestCase calls quit.
        exec();
        ApplyDesktop(QString());
        // Deleting the handle alone leaves the named connection open; disconnectFromBus closes
        // each one by the name given to connectToBus above.
        delete m_session;
        QDBusConnection::disconnectFromBus(QStringLiteral("standin-session"));
        QDBusConnection::disconnectFromBus(QStringLiteral("standin-system"));
    }

private:
    // Takes every desktop's object and name off the session bus, then puts back only the one whose
    // name matches, so at most one session manager is present at a time. After "gnome",
    // SetDesktop("xfce") drops org.gnome.SessionManager and registers org.xfce.SessionManager;
    // SetDesktop("") leaves none. Registration results are not checked.
    void ApplyDesktop(const QString& desktop) {
        const struct {
            QString name;
            QString service;
            QString path;
            QObject* object;
        } desktops[] = {
            {"gnome", "org.gnome.SessionManager", "/org/gnome/SessionManager", m_gnome},
            {"xfce", "org.xfce.SessionManager", "/org/xfce/SessionManager", m_xfce},
            {"kde", "org.kde.Shutdown", "/Shutdown", m_kde},
        };
        for (const auto& d : desktops) {
            m_session->unregisterObject(d.path);
            m_session->unregisterService(d.service);
            if (d.name == desktop) {
                m_session->registerObject(d.path, d.object, QDBusConnection::ExportAllSlots);
                m_session->registerService(d.service);
            }
        }
    }

    Recorder& m_recorder;
    QString m_systemAddress;
    QString m_sessionAddress;
    // Null until run starts. It points to a local of run, as m_gnome, m_xfce and m_kde do, so all
    // four are valid only while run is running.
    QObject* m_context = nullptr;
    QDBusConnection* m_session = nullptr;
    QObject* m_gnome = nullptr;
    QObject* m_xfce = nullptr;
    QObject* m_kde = nullptr;
};

} // namespace

class TestPower : public QObject {
    Q_OBJECT

private:
    // Holds the bus configs and the sockets the daemons create; it is removed with the test
    // object.
    QTemporaryDir m_dir;
    QProcess m_systemDaemon;
    QProcess m_sessionDaemon;
    Recorder m_recorder;
    // Made in initTestCase only after both buses are shown to be ours. cleanupTestCase checks it
    // for null, because an earlier failure leaves it unset.
    std::unique_ptr<StandInThread> m_standIns;

    // Starts a bus of our own that listens only in our temporary folder; returns its address.
    QString StartBus(QProcess& daemon, const QString& name) {
        const QString config = m_dir.filePath(name + ".conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>%1</type><listen>unix:dir=%2</listen><auth>EXTERNAL</auth>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>\n"
                       "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                       .arg(name, m_dir.path())
                       .toUtf8());
        file.close();
        // A test that crashes must not leave its buses behind.
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // --print-address writes the bus address as a line on stdout. --nofork keeps the daemon as
        // this QProcess's child so cleanupTestCase can stop it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                      QStringLiteral("--nofork")});
        // An empty address makes the prefix check in initTestCase fail.
        if (!daemon.waitForStarted(10000))
            return {};
        // Waits until a whole line is buffered. If nothing arrives within 10 s the loop ends and
        // whatever has arrived, possibly nothing, is returned.
        while (!daemon.canReadLine() && daemon.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(daemon.readLine()).trimmed();
    }

    // The id the bus daemon gives itself.
    static QString BusId(QDBusConnection bus) {
        if (!bus.isConnected())
            return {};
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        return reply.arguments().value(0).toString();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString systemAddress = StartBus(m_systemDaemon, QStringLiteral("standin-system"));
        const QString sessionAddress = StartBus(m_sessionDaemon, QStringLiteral("standin-session"));
        // Only addresses inside our own folder will do.
        QVERIFY2(systemAddress.startsWith("unix:path=" + m_dir.path() + "/"), qPrintable(systemAddress));
        QVERIFY2(sessionAddress.startsWith("unix:path=" + m_dir.path() + "/"), qPrintable(sessionAddress));
        // Set before the first use of QDBusConnection::systemBus() and sessionBus(), which take
        // their addresses from these variables when they first connect.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemAddress.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toUtf8());

        // The process-wide buses must be ours before anything asks them for anything: each must report
        // the same bus id as a connection made straight to our own daemon's address.
        QCOMPARE(BusId(QDBusConnection::systemBus()),
                 BusId(QDBusConnection::connectToBus(systemAddress, "probe-system")));
        QCOMPARE(BusId(QDBusConnection::sessionBus()),
                 BusId(QDBusConnection::connectToBus(sessionAddress, "probe-session")));
        // Without this check, two failed connections would both give an empty id and the
        // comparisons above would pass.
        QVERIFY(!BusId(QDBusConnection::systemBus()).isEmpty());
        // A single daemon serving as both buses would also pass the comparisons above; this check
        // rules it out.
        QVERIFY(BusId(QDBusConnection::systemBus()) != BusId(QDBusConnection::sessionBus()));
        QDBusConnection::disconnectFromBus("probe-system");
        QDBusConnection::disconnectFromBus("probe-session");
        QDBusConnection system = QDBusConnection::systemBus();

        m_standIns = std::make_unique<StandInThread>(m_recorder, systemAddress, sessionAddress);
        m_standIns->start();
        QVERIFY(m_standIns->started.tryAcquire(1, 10000));
        QVERIFY(m_standIns->ready);
        QTRY_VERIFY(system.interface()->isServiceRegistered("org.freedesktop.login1"));
    }

    void cleanupTestCase() {
        if (m_standIns) {
            m_standIns->quit();
            m_standIns->wait();
        }
        for (QProcess* daemon : {&m_systemDaemon, &m_sessionDaemon}) {
            daemon->terminate();
            if (!daemon->waitForFinished(5000))
                daemon->kill();
        }
    }

    // expected[a] uses the action's numeric value as its index, so the table needs one entry for
    // each value from sdaPause to sdaForceLogOff. The two nullopt entries are actions that map to
    // no PowerAction.
    void actionMapping() {
        const std::optional<PowerAction> expected[] = {std::nullopt,          std::nullopt,
                                                       PowerAction::PowerOff, PowerAction::ForcePowerOff,
                                                       PowerAction::Reboot,   PowerAction::ForceReboot,
                                                       PowerAction::LogOff,   PowerAction::ForceLogOff};
        for (int a = sdaPause; a <= sdaForceLogOff; ++a)
            QVERIFY2(PowerActionFor(TShutDownAction(a)) == expected[a], qPrintable(QString::number(a)));
    }

    void calls_data() {
        QTest::addColumn<PowerAction>("action");
        QTest::addColumn<int>("logind");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("calls");
        using A = PowerAction;
        QTest::newRow("power off") << A::PowerOff << 252 << "gnome" << true
                                   << QStringList{"checkpoint", "login1 PowerOffWithFlags 1"};
        QTest::newRow("reboot") << A::Reboot << 252 << "gnome" << true
                                << QStringList{"checkpoint", "login1 RebootWithFlags 1"};
        // At 252 the first request is refused for its flags and repeated with 0, as WithFlags
        // decides.
        QTest::newRow("force power off, logind 252")
            << A::ForcePowerOff << 252 << "gnome" << true
            << QStringList{"checkpoint", "login1 PowerOffWithFlags 16", "login1 PowerOffWithFlags 0"};
        QTest::newRow("force reboot, logind 252")
            << A::ForceReboot << 252 << "gnome" << true
            << QStringList{"checkpoint", "login1 RebootWithFlags 16", "login1 RebootWithFlags 0"};
        // At 256 the same flags are accepted on the first request.
        QTest::newRow("force power off, logind 256")
            << A::ForcePowerOff << 256 << "" << true
            << QStringList{"checkpoint", "login1 PowerOffWithFlags 16"};
        QTest::newRow("force reboot, logind 256")
            << A::ForceReboot << 256 << "" << true << QStringList{"checkpoint", "login1 RebootWithFlags 16"};
        // At 247 the flagged methods are unknown, so the older method follows with false.
        QTest::newRow("power off, logind 247")
            << A::PowerOff << 247 << "" << true
            << QStringList{"checkpoint", "login1 PowerOffWithFlags 1", "login1 PowerOff 0"};
        QTest::newRow("force reboot, logind 247")
            << A::ForceReboot << 247 << "" << true
            << QStringList{"checkpoint", "login1 RebootWithFlags 16", "login1 Reboot 0"};
        // With a session manager present, only it is asked and logind records nothing.
        QTest::newRow("log off, GNOME")
            << A::LogOff << 252 << "gnome" << true << QStringList{"checkpoint", "gnome Logout 1"};
        QTest::newRow("log off, Xfce")
            << A::LogOff << 252 << "xfce" << true << QStringList{"checkpoint", "xfce Logout 0 1"};
        QTest::newRow("log off, KDE")
            << A::LogOff << 252 << "kde" << true << QStringList{"checkpoint", "kde logout"};
        // Nothing but logind can end the session then: the session of this process ends.
        QTest::newRow("log off, no session manager")
            << A::LogOff << 252 << "" << true
            << QStringList{"checkpoint", "login1 GetSession auto", "login1 Terminate " + kSessionPath};
        // A session manager that is there and says no is not overruled.
        QTest::newRow("log off, GNOME refuses")
            << A::LogOff << 252 << "gnome refusing" << false << QStringList{"checkpoint", "gnome Logout 1"};
        // Unlike "log off, GNOME", GNOME's session manager is present here yet never asked.
        QTest::newRow("force log off")
            << A::ForceLogOff << 252 << "gnome" << true
            << QStringList{"checkpoint", "login1 GetSession auto", "login1 Terminate " + kSessionPath};
        // logind 242 rejects "auto", so the session is found by this process's pid.
        QTest::newRow("force log off, logind without \"auto\"")
            << A::ForceLogOff << 242 << "" << true
            << QStringList{"checkpoint", "login1 GetSession auto", "login1 GetSessionByPID self",
                           "login1 Terminate " + kSessionPath};
    }
    // A session without a session bus has no session manager either: logind ends the session.
    void logOffWithoutSessionBus() {
        // This function shares the Recorder with calls(), so it sets the state it needs and drops
        // whatever earlier tests recorded.
        m_recorder.logindVersion = 252;
        m_recorder.sessionManagerRefuses = false;
        m_recorder.Take();
        // A QDBusConnection made from a name that was never connected is not connected, so Perform
        // gets no usable session bus. No callback is set, so no "checkpoint" is expected.
        LogindPowerControl power(QDBusConnection::systemBus(),
                                 QDBusConnection(QStringLiteral("no-such-bus")));
        QVERIFY(power.Perform(PowerAction::LogOff));
        QCOMPARE(m_recorder.Take(),
                 (QStringList{"login1 GetSession auto", "login1 Terminate " + kSessionPath}));
    }

    void calls() {
        QFETCH(PowerAction, action);
        QFETCH(int, logind);
        QFETCH(QString, desktop);
        QFETCH(bool, accepted);
        QFETCH(QStringList, calls);
        m_recorder.logindVersion = logind;
        // For "gnome refusing" this sets the refusal flag, and the next line passes only the first
        // word, "gnome", to SetDesktop. An empty desktop removes every session manager.
        m_recorder.sessionManagerRefuses = desktop.endsWith(QLatin1String(" refusing"));
        m_standIns->SetDesktop(desktop.section(QLatin1Char(' '), 0, 0));
        // Drops calls left over from earlier rows, so the comparison below sees only this row's.
        m_recorder.Take();

        LogindPowerControl power; // the process-wide buses, which are ours
        power.SetBeforeSessionEnds([this] { m_recorder.Add(QStringLiteral("checkpoint")); });
        QCOMPARE(power.Perform(action), accepted);
        QCOMPARE(m_recorder.Take(), calls);
    }
};

// No GUI is needed; the core application still provides the event loop that QtDBus and QTRY_VERIFY
// use.
QTEST_GUILESS_MAIN(TestPower)
#include "tst_power.moc"
