// The program as people start it: a running velmora, and later launches of the same executable that hand
// their command lines over to it and end without a window of their own.

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

    // A launch from bash, the program as "$0" of script: for what only a shell gives ("<(...)", pipes).
    // The script ends by exec'ing the program, so that the process is the program's own.
    std::unique_ptr<QProcess> LaunchFromShell(const QString& script, const QString& folder) const {
        auto process = Process(folder);
        process->setProgram(QStringLiteral("/bin/bash"));
        process->setArguments({"-c", script, QStringLiteral(VELMORA_EXECUTABLE)});
        process->start();
        return process;
    }

    // Where launches keep their private copies of playlists from pipes, and what is there.
    QStringList Copies() const {
        return QDir(Root() + QStringLiteral("/runtime/velmora-%1-playlists").arg(::geteuid()))
            .entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    std::unique_ptr<QProcess> Process(const QString& folder) const {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(folder);
        process->setProcessEnvironment(Environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        return process;
    }

    std::unique_ptr<QProcess> Launch(const QStringList& arguments, const QString& folder) const {
        auto process = Process(folder);
        process->setProgram(QStringLiteral(VELMORA_EXECUTABLE));
        process->setArguments(arguments);
        process->start();
        return process;
    }

    // Waits for a launch to end with 0; what it said.
    static QByteArray Ended(QProcess& launch) {
        const bool ended = launch.state() == QProcess::NotRunning || launch.waitForFinished(60000);
        const QByteArray said = launch.readAll();
        if (!ended || launch.exitStatus() != QProcess::NormalExit || launch.exitCode() != 0) {
            qWarning("the launch did not end with 0: %s", said.constData());
            return QByteArray("not ended with 0");
        }
        return said;
    }

    void StopRunning() {
        m_running->kill();
        m_running->waitForFinished(10000);
    }

    void WriteFile(const QString& path, const QByteArray& content) const {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
    }
    // A playlist of the book "Piped" holding Title's two files, relative to the shell's folder.
    static QByteArray PipedPlaylist() {
        return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Audiobook>\r\n  <Header>\r\n"
               "    <Version>1</Version>\r\n    <Name>Piped</Name>\r\n  </Header>\r\n  <FileList>\r\n"
               "    <File>../Books/Title/01.mp3</File>\r\n    <File>../Books/Title/02.mp3</File>\r\n"
               "  </FileList>\r\n</Audiobook>\r\n";
    }
    QStringList TitleFiles() const {
        return {Root() + "/Books/Title/01.mp3", Root() + "/Books/Title/02.mp3"};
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

    // A list or a playlist that is a pipe (bash's "<(...)", "|" into standard input) is read by the
    // launch that was given it, to a running program as to none (the launch then runs itself); the
    // program never opens the launch's "/dev/fd/N". A relative line resolves in the launch's folder, and
    // so does a relative entry of a playlist that came through a pipe. Copies made of playlists go once
    // imported.
    void pipes_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("book");
        QTest::addColumn<bool>("running");
        const QString substitutedList = "exec \"$0\" @<(printf '%s\\n' ../Books/Title)";
        const QString listOnInput = "exec \"$0\" @/dev/stdin < <(printf '%s\\n' ../Books/Title)";
        const QString substitutedPlaylist = "exec \"$0\" -i=<(cat ../piped.abook)";
        const QString playlistOnInput = "exec \"$0\" -i=/dev/stdin < <(cat ../piped.abook)";
        for (const bool running : {true, false}) {
            const char* to = running ? ", to a running program" : ", to a first launch";
            QTest::addRow("list by process substitution%s", to) << substitutedList << "Title" << running;
            QTest::addRow("list on a pipe to standard input%s", to) << listOnInput << "Title" << running;
            QTest::addRow("playlist by process substitution%s", to)
                << substitutedPlaylist << "Piped" << running;
            QTest::addRow("playlist on a pipe to standard input%s", to)
                << playlistOnInput << "Piped" << running;
        }
    }
    void pipes() {
        QFETCH(QString, script);
        QFETCH(QString, book);
        QFETCH(bool, running);
        WriteFile(Root() + "/piped.abook", PipedPlaylist());
        if (running) {
            const auto later = LaunchFromShell(script, Root() + "/shell");
            QCOMPARE(Ended(*later), QByteArray());
        } else {
            StopRunning();
            m_running = LaunchFromShell(script, Root() + "/shell");
            QTRY_VERIFY_WITH_TIMEOUT(Listening() || m_running->state() == QProcess::NotRunning, 30000);
            QVERIFY2(m_running->state() == QProcess::Running, m_running->readAll().constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains(book), 30000);
        const auto arrived = [this] {
            const QStringList paths = FilePaths();
            return paths.count(TitleFiles()[0]) == 1 && paths.count(TitleFiles()[1]) == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(Copies(), QStringList(), 30000);
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // A FIFO that no writer holds is an empty list: the launch neither waits for one nor loses the rest.
    void fifoWithoutWriter() {
        const QString fifo = Root() + "/shell/fifo.lst";
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const auto later = Launch({"@fifo.lst", "../Books/Title"}, Root() + "/shell");
        QCOMPARE(Ended(*later), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 30000);
        QVERIFY(QFileInfo(fifo).exists());
    }

    // A list file that cannot be read is skipped with a line on standard error saying why; the rest
    // of the command goes on and the launch ends with 0.
    void skippedListFilesAreSaid() {
        const QString big = Root() + "/shell/big.lst";
        WriteFile(big, "../Books/Title\n");
        QVERIFY(::truncate(QFile::encodeName(big).constData(), 64 * 1024 * 1024 + 1) == 0);
        const auto later = Launch({"@missing.lst", "@/dev/null", "@../Books", "@big.lst", "../Books/Title"},
                                  Root() + "/shell");
        const QByteArray said = Ended(*later);
        QCOMPARE(said.split('\n'),
                 (QList<QByteArray>{
                     "velmora: list file \"missing.lst\" skipped: No such file or directory",
                     "velmora: list file \"/dev/null\" skipped: not a regular file",
                     "velmora: list file \"../Books\" skipped: Is a directory",
                     "velmora: list file \"big.lst\" skipped: larger than 64 MB",
                     "",
                 }));
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 30000);
        QVERIFY(QFileInfo::exists(big));
    }

    // A list of 20 MB, larger than a hand-over of arguments may be, arrives whole: its last line too.
    // Only then is the list file deleted.
    void largeListArrivesWhole() {
        const QString list = Root() + "/shell/large.lst";
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray line = Root().toUtf8() + "/Missing/" + QByteArray(200, 'm') + ".mp3\n";
            while (file.size() < 20 * 1024 * 1024) {
                QCOMPARE(file.write(line), line.size());
            }
            file.write("../Books/Title\n");
        }
        const auto later = Launch({"@large.lst"}, Root() + "/shell");
        QCOMPARE(Ended(*later), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(BookNames().contains("Title"), 60000);
        QCOMPARE(FilePaths(), TitleFiles());
        QVERIFY(!QFileInfo::exists(list));
        QCOMPARE(m_running->state(), QProcess::Running);
    }

    // A list handed to a program that does not take it (one that listens but never answers; or another
    // launch holding the start for longer than we wait): its lines did not arrive, so the list file stays
    // and standard error says so; the copy made of a playlist from a pipe goes.
    void listKeptWhenNotTaken_data() {
        QTest::addColumn<QString>("busy");
        QTest::newRow("a program that does not answer") << "socket";
        QTest::newRow("another launch deciding") << "lock";
    }
    void listKeptWhenNotTaken() {
        QFETCH(QString, busy);
        StopRunning();
        int held = -1;
        if (busy == "socket") {
            held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(SocketPath());
            std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
            ::unlink(path.constData());
            QVERIFY(::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            QVERIFY(::listen(held, 8) == 0);
        } else {
            held =
                ::open(QFile::encodeName(Root() + QStringLiteral("/runtime/velmora-%1.lock").arg(::geteuid()))
                           .constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        }
        const auto release = qScopeGuard([held] { ::close(held); });
        WriteFile(Root() + "/piped.abook", PipedPlaylist());
        WriteFile(Root() + "/shell/books.lst", "../Books/Title\n");
        const auto later =
            LaunchFromShell("exec \"$0\" @books.lst -i=<(cat ../piped.abook)", Root() + "/shell");
        const QByteArray said = Ended(*later);
        QVERIFY(QFileInfo::exists(Root() + "/shell/books.lst"));
        QVERIFY2(said.contains(
                     "velmora: the running instance did not take this command line in time; it is lost\n"),
                 said.constData());
        QVERIFY2(said.contains("velmora: list file \"books.lst\" kept: its lines did not reach the running "
                               "instance\n"),
                 said.constData());
        QCOMPARE(Copies(), QStringList());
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
