#include "platform/singleinstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <grp.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using Role = OneInstance::Role;

Q_DECLARE_METATYPE(velmora::OneInstance::Role)

namespace {

struct Received {
    QStringList arguments;
    QString currentFolder;
    bool onMainThread = false;
};

std::unique_ptr<QProcess> Launch(const QStringList& arguments, const QString& folder) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(VELMORA_LAUNCH_HELPER));
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->start();
    return process;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_runtime; // made 0700, as a session's runtime folder is
    std::unique_ptr<QTemporaryDir> m_work;    // folders the launches are made from
    std::unique_ptr<LocalSocketInstance> m_instance;
    QVector<Received> m_received;

    void becomeRunningInstance() {
        m_instance = std::make_unique<LocalSocketInstance>();
        connect(m_instance.get(), &OneInstance::NewInstanceLoad, this,
                [this](const QStringList& arguments, const QString& folder) {
                    m_received.append({arguments, folder, QThread::currentThread() == thread()});
                });
        QCOMPARE(m_instance->Start({"--first"}, QDir::currentPath()), Role::First);
    }

    QString folder(const QString& name) {
        const QString path = m_work->path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    static void finish(QProcess& process, const QByteArray& said, int exitCode) {
        // waitForFinished() is false for a process that has already ended.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardOutput().trimmed(), said);
        QCOMPARE(process.exitCode(), exitCode);
    }

private slots:
    void init() {
        m_runtime = std::make_unique<QTemporaryDir>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid() && m_work->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        m_received.clear();
    }
    void cleanup() {
        m_instance.reset();
        m_work.reset();
        m_runtime.reset();
    }

    void handOver_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("from");
        QTest::newRow("no arguments") << QStringList{} << "a";
        QTest::newRow("files and switches")
            << QStringList{"-Q", "Book One/01.mp3", "@list.txt", "/i=x.abook"} << "b";
        QTest::newRow("non-ASCII, blanks and an empty argument")
            << QStringList{"Änne – Kapitel 1.mp3", " lead", "", "quote\"d"} << "c/d";
        QTest::newRow("relative path from another folder") << QStringList{"../e/2.mp3"} << "f/g";
    }

    void handOver() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, from);
        becomeRunningInstance();
        const QString launchFolder = folder(from);
        auto process = Launch(arguments, launchFolder);
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, arguments);
        QCOMPARE(m_received[0].currentFolder, launchFolder);
        QVERIFY(m_received[0].onMainThread);
    }

    void handOverWhileModal() {
        // A modal dialog runs its own event loop: the hand-over must be heard inside it.
        becomeRunningInstance();
        QEventLoop modal;
        bool heardInside = false;
        std::unique_ptr<QProcess> process;
        connect(m_instance.get(), &OneInstance::NewInstanceLoad, &modal, [&] {
            heardInside = true;
            modal.quit();
        });
        QTimer::singleShot(0, this, [&] { process = Launch({"one.mp3"}, folder("m")); });
        QTimer::singleShot(30000, &modal, &QEventLoop::quit);
        modal.exec();
        QVERIFY(heardInside);
        QCOMPARE(m_received.size(), 1);
        finish(*process, "second", 0);
    }

    void handOverNotTakenInTimeIsLost() {
        becomeRunningInstance();
        // We stay busy (no event loop) while the launch waits: it gives up and ends as a second launch.
        auto process = Launch({"late.mp3"}, folder("w"));
        QVERIFY(process->waitForFinished(30000));
        finish(*process, "second", 0);
        // What it sent arrives afterwards, but acting on it now would surprise whoever launched it.
        QTest::qWait(300);
        QVERIFY(m_received.isEmpty());
        auto next = Launch({"next.mp3"}, folder("w"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*next, "second", 0);
        QCOMPARE(m_received[0].arguments, QStringList{"next.mp3"});
    }

    void staleSocketCleared() {
        auto killed = Launch({"--serve"}, folder("k"));
        QVERIFY(killed->waitForReadyRead(30000));
        QCOMPARE(killed->readLine().trimmed(), QByteArray("first"));
        const QString socketPath = LocalSocketInstance::SocketPath();
        ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
        QVERIFY(killed->waitForFinished(30000));
        QVERIFY2(QFileInfo::exists(socketPath), "a killed instance leaves its socket behind");

        becomeRunningInstance();
        auto process = Launch({"after.mp3"}, folder("l"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, QStringList{"after.mp3"});
    }

    void firstLaunchWithoutInstance() {
        // Nobody runs: the launch becomes the instance (the helper then ends with 2, leaving nothing).
        auto process = Launch({"x.mp3"}, folder("n"));
        finish(*process, "first", 2);
        QVERIFY(!QFileInfo::exists(LocalSocketInstance::SocketPath()));
        becomeRunningInstance();
    }

    void twentyLaunchesAtOnce() {
        becomeRunningInstance();
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 20; ++i) {
            processes.push_back(Launch({QString("launch-%1.mp3").arg(i)}, folder("t")));
        }
        for (auto& process : processes) {
            QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, 60000);
            finish(*process, "second", 0);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 20, 10000);
        QSet<QString> seen;
        for (const Received& received : m_received) {
            QCOMPARE(received.arguments.size(), 1);
            seen.insert(received.arguments[0]);
        }
        QCOMPARE(seen.size(), 20); // each hand-over heard exactly once
    }

    void socketOpenOnlyToUser() {
        becomeRunningInstance();
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(LocalSocketInstance::SocketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 077, 0u);
    }

    void unsafeRuntimeFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "open";
        QTest::newRow("missing") << "missing";
        QTest::newRow("another user's") << "foreign";
    }

    void unsafeRuntimeFolder() {
        QFETCH(QString, kind);
        const QString runtime = m_work->path() + "/runtime";
        if (kind != "missing") {
            QVERIFY(QDir().mkpath(runtime));
            QVERIFY(::chmod(QFile::encodeName(runtime).constData(), kind == "open" ? 0755 : 0700) == 0);
        }
        if (kind == "foreign") {
            if (::geteuid() != 0) {
                QSKIP("only root can give a folder to another user");
            }
            QVERIFY(::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        LocalSocketInstance instance;
        QCOMPARE(instance.Start({}, QDir::currentPath()), Role::Unguarded);
        QCOMPARE(LocalSocketInstance::SocketPath(), QString());
        QVERIFY(QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    }

    void otherUserCannotHandOver() {
        if (::geteuid() != 0) {
            QSKIP("needs root to launch as another user");
        }
        // That user may not reach our build folder (a checkout under /root, say): it runs a copy of the
        // helper, and of the leak checker's suppressions, from a folder open to it.
        QTemporaryDir open;
        QVERIFY(open.isValid());
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0755) == 0);
        const QString helper = open.path() + "/launch_helper";
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_LAUNCH_HELPER), helper));
        QVERIFY(::chmod(QFile::encodeName(helper).constData(), 0755) == 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
        static const QRegularExpression suppressions(QStringLiteral("(?:^|:)suppressions=([^:]*)"));
        if (const QRegularExpressionMatch match = suppressions.match(leakOptions); match.hasMatch()) {
            const QString copy = open.path() + "/lsan.supp";
            QVERIFY(QFile::copy(match.captured(1), copy));
            QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0644) == 0);
            leakOptions.replace(match.capturedStart(1), match.capturedLength(1), copy);
            environment.insert(QStringLiteral("LSAN_OPTIONS"), leakOptions);
        }

        becomeRunningInstance();
        QProcess process;
        process.setProgram(helper);
        process.setArguments({"intruder.mp3"});
        process.setWorkingDirectory(QStringLiteral("/"));
        process.setProcessEnvironment(environment);
        const QByteArray program = QFile::encodeName(helper);
        process.setChildProcessModifier([program] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(9);
            }
            if (::access(program.constData(), X_OK) != 0) {
                ::_exit(8);
            }
        });
        process.start();
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() != 8, "the helper's copy is out of that user's reach");
        // Our runtime folder is closed to that user: it can neither reach the socket nor take our place.
        finish(process, "unguarded", 3);
        QTest::qWait(200);
        QVERIFY(m_received.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
