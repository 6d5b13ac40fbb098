// The program as people start it: a running velmora, and later launches of the same executable that hand
// their command lines over to it and end without a window of their own.

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace {

void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot create %s", qPrintable(path));
    }
}

} // namespace

class TestSecondLaunch : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QProcess> m_running;

    QString Root() const { return m_root->path(); }
    QString DataFolder() const { return Root() + "/home/.local/share/Norvane/Velmora"; }
    QString SocketPath() const {
        return Root() + QStringLiteral("/runtime/velmora-%1.socket").arg(::geteuid());
    }

    // Whether a program listens on the channel (a socket left by a killed one refuses).
    bool Listening() const { return Listening(SocketPath()); }
    static bool Listening(const QString& path) {
        QLocalSocket socket;
        socket.connectToServer(path);
        const bool connected = socket.waitForConnected(1000);
        socket.abort();
        return connected;
    }

    // A home, a private runtime folder and a settings file of the test's own for every launch.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Root() + "/home");
        env.insert("XDG_DATA_HOME", Root() + "/home/.local/share");
        env.insert("XDG_CONFIG_HOME", Root() + "/home/.config");
        env.insert("XDG_RUNTIME_DIR", Root() + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        return env;
    }

    std::unique_ptr<QProcess> Launch(const QStringList& arguments, const QString& folder) const {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(VELMORA_EXECUTABLE));
        process->setArguments(arguments);
        process->setWorkingDirectory(folder);
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start();
        return process;
    }

    // The names of the library's books, read from the running program's library file.
    QStringList BookNames() const { return Column("SELECT AbookName FROM Abooks ORDER BY AbookID"); }
    // The paths of every book's files.
    QStringList FilePaths() const { return Column("SELECT FilePath FROM Files ORDER BY FileID"); }

    QStringList Column(const char* query) const {
        QStringList names;
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(DataFolder() + "/Velmora.dat");
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    names << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(db);
        return names;
    }

private slots:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(Root() + "/runtime"));
        QVERIFY(QFile::setPermissions(Root() + "/runtime",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(DataFolder()));
        {
            // No first-run search: the sample beside the executable stays out of these tests.
            QFile ini(DataFolder() + "/Velmora.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Preferences]\nFirstRun=0\n");
        }
        Touch(Root() + "/Books/Title/01.mp3");
        Touch(Root() + "/Books/Title/02.mp3");
        QVERIFY(QDir().mkpath(Root() + "/shell"));
        QVERIFY(QDir().mkpath(Root() + "/first/inner"));
        m_running = Launch({}, Root() + "/first/inner");
        // Running once it listens.
        QTRY_VERIFY_WITH_TIMEOUT(Listening() || m_running->state() == QProcess::NotRunning, 30000);
        QVERIFY2(m_running->state() == QProcess::Running, m_running->readAll().constData());
    }
    void cleanup() {
        if (m_running) {
            m_running->kill();
            m_running->waitForFinished(10000);
        }
        m_running.reset();
        m_root.reset();
    }

    // The later launch ends with 0 and the running program has made the folder a book; a relative
    // path is taken in the later launch's own folder.
    void laterLaunchHandsOver_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("relative path from another folder") << "../Books/Title";
        QTest::newRow("absolute path") << "%R/Books/Title";
    }
    void laterLaunchHandsOver() {
        QFETCH(QString, argument);
        argument.replace("%R", Root());
        QCOMPARE(BookNames().contains("Title"), false);
        const auto later = Launch({argument}, Root() + "/shell");
        QVERIFY(later->waitForFinished(30000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 20000);
        QCOMPARE(BookNames().count("Title"), 1);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // A later launch hands over before anything needs a display: from a shell or a script without one
    // it still ends with 0 and its files arrive.
    void laterLaunchWithoutDisplay() {
        QProcessEnvironment env = Environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET"}) {
            env.remove(name);
        }
        QProcess later;
        later.setProgram(QStringLiteral(VELMORA_EXECUTABLE));
        later.setArguments({"../Books/Title"});
        later.setWorkingDirectory(Root() + "/shell");
        later.setProcessEnvironment(env);
        later.setProcessChannelMode(QProcess::MergedChannels);
        later.start();
        QVERIFY(later.waitForFinished(30000));
        QVERIFY2(later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0,
                 later.readAll().constData());
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 20000);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // Many launches at the same moment: each ends with 0 (none crashes on its way out) and each one's
    // file arrives in the running program, unless that launch said its hand-over was not taken in time
    // (a busy machine may keep the running program from answering within its wait).
    void manyLaunchesAtOnce() {
        constexpr int Launches = 50;
        QStringList expected;
        for (int i = 0; i < Launches; ++i) {
            expected << Root() + QStringLiteral("/Many/%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
            Touch(expected.last());
        }
        std::vector<std::unique_ptr<QProcess>> launches;
        for (const QString& file : expected) {
            launches.push_back(Launch({"-q", file}, Root() + "/shell"));
        }
        QStringList lost;
        for (std::size_t i = 0; i < launches.size(); ++i) {
            QProcess& later = *launches[i];
            QVERIFY(later.state() == QProcess::NotRunning || later.waitForFinished(120000));
            const QByteArray said = later.readAll();
            QVERIFY2(later.exitStatus() == QProcess::NormalExit && later.exitCode() == 0, said.constData());
            if (said.contains("did not take this command line in time")) {
                lost << expected[static_cast<qsizetype>(i)];
            }
        }
        for (const QString& file : lost) {
            expected.removeOne(file);
        }
        const auto arrived = [&] {
            const QStringList paths = FilePaths();
            return std::all_of(expected.begin(), expected.end(),
                               [&paths](const QString& file) { return paths.count(file) == 1; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(), 60000);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // A runtime folder that others may enter (as some desktops leave it) still gives one instance: the
    // channel moves to a private folder of our own in it, and a later launch hands over.
    void runtimeFolderOpenToOthers() {
        m_running->kill();
        QVERIFY(m_running->waitForFinished(10000));
        QVERIFY(QFile::setPermissions(
            Root() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QString ownSocket =
            Root() + QStringLiteral("/runtime/velmora-%1/velmora-%1.socket").arg(::geteuid());
        m_running = Launch({}, Root() + "/first/inner");
        QTRY_VERIFY_WITH_TIMEOUT(Listening(ownSocket) || m_running->state() == QProcess::NotRunning, 30000);
        QVERIFY2(m_running->state() == QProcess::Running, m_running->readAll().constData());
        const auto later = Launch({"../Books/Title"}, Root() + "/shell");
        QVERIFY(later->waitForFinished(30000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 20000);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // A list file named by the later launch's own descriptors ("@/dev/stdin < list", "@/dev/fd/N" of a
    // shell's substitution into a file) is read by that launch, which hands its lines over; the running
    // program never opens those names in its own process.
    void laterLaunchReadsItsOwnListFile_data() {
        QTest::addColumn<QString>("via");
        QTest::newRow("standard input") << "stdin";
        QTest::newRow("inherited descriptor of a removed file") << "descriptor";
    }
    void laterLaunchReadsItsOwnListFile() {
        QFETCH(QString, via);
        // A relative line: taken in the later launch's folder.
        const QString list = Root() + "/shell/list.txt";
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("../Books/Title\n");
        }
        auto later = std::make_unique<QProcess>();
        later->setProgram(QStringLiteral(VELMORA_EXECUTABLE));
        later->setWorkingDirectory(Root() + "/shell");
        later->setProcessEnvironment(Environment());
        later->setProcessChannelMode(QProcess::MergedChannels);
        int fd = -1;
        if (via == "stdin") {
            later->setArguments({"@/dev/stdin"});
            later->setStandardInputFile(list);
        } else {
            // Left open across the launch (no close-on-exec), the file itself already gone.
            fd = ::open(QFile::encodeName(list).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            QVERIFY(QFile::remove(list));
            later->setArguments({QStringLiteral("@/dev/fd/%1").arg(fd)});
        }
        later->start();
        const bool finished = later->waitForFinished(30000);
        if (fd >= 0) {
            ::close(fd);
        }
        QVERIFY(finished);
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 20000);
        QCOMPARE(m_running->state(), QProcess::Running);
        if (via == "stdin") {
            QVERIFY2(QFile::exists(list), "named through /dev: not removed");
        }
    }

    // A running program that was killed leaves its socket behind: the next start takes over the channel
    // and the launch after it hands over.
    void killedInstanceLeavesNoBlock() {
        m_running->kill();
        QVERIFY(m_running->waitForFinished(10000));
        QVERIFY(QFile::exists(SocketPath()));
        QVERIFY(!Listening());
        m_running = Launch({}, Root() + "/first/inner");
        QTRY_VERIFY_WITH_TIMEOUT(Listening() || m_running->state() == QProcess::NotRunning, 30000);
        QVERIFY2(m_running->state() == QProcess::Running, m_running->readAll().constData());
        const auto later = Launch({"../Books/Title"}, Root() + "/shell");
        QVERIFY(later->waitForFinished(30000));
        QCOMPARE(later->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 20000);
        QCOMPARE(m_running->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSecondLaunch)
#include "tst_secondlaunch.moc"
