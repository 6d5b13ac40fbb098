/*
 * Exercises the local-socket single-instance guard from end to end. Each test points
 * XDG_RUNTIME_DIR, and sometimes TMPDIR, at fresh temporary folders. It usually makes this process
 * the running instance with LocalSocketInstance::Start, then starts the helper program as later
 * launches. It checks what NewInstanceLoad delivers and what the helper prints and exits with.
 * Other tests use plain POSIX sockets to write raw frames or fill a listener's queue, checking
 * that malformed or stalled traffic is dropped and that deadlines hold. init and cleanup run
 * around every test, so each test starts from its own folders and from the TMPDIR the run began
 * with.
 */
#include "platform/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <limits>
#include <memory>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;
using Role = OneInstance::Role;

// Registers Role with Qt's metatype system so it can be held in a QVariant.
Q_DECLARE_METATYPE(velmora::OneInstance::Role)

namespace {

// One delivered hand-over as the test saw it. onMainThread is true only if the slot ran in the
// thread the test object lives in, which handOver requires.
struct Received {
    QStringList arguments;
    QString currentFolder;
    QList<QByteArray> lists; // copies: the hand-over's own lists are not held
    bool onMainThread = false;
};

// Starts the helper asynchronously with the given working folder, which the instance should
// receive as the launch's current folder. start() returns before the helper has run, so the caller
// owns the process and must wait for it.
std::unique_ptr<QProcess> Launch(const QStringList& arguments, const QString& folder) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(VELMORA_LAUNCH_HELPER));
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->start();
    return process;
}

// Four bytes, most significant first, as every count in a hand-made frame is written; for example,
// 3 becomes 00 00 00 03.
QByteArray BigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Eight-byte big-endian form, used for the deadline field of hand-made frames.
QByteArray BigEndian64(qint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The hand-over's header ("VML2", the payload's size, the lists' bytes) before a payload made by hand.
constexpr quint32 MagicForTest = 0x564d4c32;
// The payload's size is always taken from the payload itself, so among the header's fields only
// listBytes can be made to disagree with the body. It defaults to 0, so rows that carry lists must
// pass the total they want the header to claim.
QByteArray Frame(const QByteArray& payload, quint32 listBytes = 0) {
    return BigEndian32(MagicForTest) + BigEndian32(static_cast<quint32>(payload.size())) +
           BigEndian32(listBytes) + payload;
}

// A connection to the channel as any local program could make it; -1 when it cannot.
int ConnectTo(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // An empty path, or one that would fill sun_path, leaves no room for the terminating zero that
    // the zero-initialised address supplies, so such paths give -1.
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket() itself failed, its -1 falls through to the return unchanged; a failed connect
    // closes the descriptor before returning -1.
    if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

// QTest runs each private slot as a test case, calling init before it and cleanup after it; a slot
// with a matching _data slot runs once per row.
class TestSingleInstance : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_runtime; // made 0700, as a session's runtime folder is
    std::unique_ptr<QTemporaryDir> m_work;    // folders the launches are made from
    // The instance under test when this process acts as the first launch. cleanup destroys it
    // before the folders that hold its channel are removed.
    std::unique_ptr<LocalSocketInstance> m_instance;
    // Every hand-over recorded by becomeRunningInstance's slot, in arrival order.
    QVector<Received> m_received;
    QByteArray m_tmpdir; // TMPDIR as the test was started with

    // An empty saved value is treated as TMPDIR having been unset, so a TMPDIR that was set but
    // empty comes back unset.
    void RestoreTmpdir() {
        if (m_tmpdir.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", m_tmpdir);
        }
    }

    // Makes this process the first instance for the current XDG_RUNTIME_DIR and records each
    // NewInstanceLoad into m_received. A failing QCOMPARE here returns only from this helper, so
    // the calling test goes on after recording the failure.
    void becomeRunningInstance() {
        m_instance = std::make_unique<LocalSocketInstance>();
        connect(m_instance.get(), &OneInstance::NewInstanceLoad, this,
                [this](const QStringList& arguments, const QString& folder, const HandOverLists& lists) {
                    QList<QByteArray> copies;
                    // Each view becomes an owned QByteArray, so Received keeps the bytes and not
                    // the hand-over's lists.
                    for (const QByteArrayView list : lists.views()) {
                        copies.append(list.toByteArray());
                    }
                    m_received.append({arguments, folder, copies, QThread::currentThread() == thread()});
                });
        QCOMPARE(m_instance->Start({"--first"}, QDir::currentPath()), Role::First);
    }

    // Creates the subfolder if needed and returns its path; for example, "c/d" gives <work>/c/d,
    // with both levels made by mkpath.
    QString folder(const QString& name) {
        const QString path = m_work->path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }

    // Checks the helper's outcome: it ended normally, printed only the expected word once
    // surrounding whitespace is trimmed, and exited with the expected code.
    static void finish(QProcess& process, const QByteArray& said, int exitCode) {
        // waitForFinished() is false for a process that has already ended.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.readAllStandardOutput().trimmed(), said);
        QCOMPARE(process.exitCode(), exitCode);
    }

private slots:
    // Captured once, before any test changes TMPDIR, so RestoreTmpdir can return every test to the
    // same value.
    void initTestCase() { m_tmpdir = qgetenv("TMPDIR"); }
    // Each test gets a new private runtime folder through XDG_RUNTIME_DIR, so an earlier test's
    // socket is never in its way.
    void init() {
        RestoreTmpdir();
        m_runtime = std::make_unique<QTemporaryDir>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid() && m_work->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        m_received.clear();
    }
    // The instance is destroyed first, while its folders still exist, then the environment is
    // restored, then both temporary folders are deleted recursively.
    void cleanup() {
        m_instance.reset();
        RestoreTmpdir();
        m_work.reset();
        m_runtime.reset();
    }

    // The rows cover an empty argument list, option-like and @-prefixed arguments that must pass
    // through verbatim, non-ASCII text with blanks, a quote and an empty string, and a relative
    // path. The relative path must arrive unresolved, together with the folder it was launched
    // from.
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

    // The helper must report that another instance runs (it prints "second" and exits with 0), and
    // this instance must receive exactly its arguments and working folder on the main thread.
    void handOver() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, from);
        becomeRunningInstance();
        const QString launchFolder = folder(from);
        auto process = Launch(arguments, launchFolder);
        // QTRY_COMPARE spins the event loop while it polls, which is what lets the instance's
        // socket be serviced during the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, arguments);
        QCOMPARE(m_received[0].currentFolder, launchFolder);
        QVERIFY(m_received[0].onMainThread);
    }

    // The list files a launch read travel as their bytes, each whole, in order.
    void handOverWithLists_data() {
        // The second row puts an empty list between two others and ends with bytes that include a
        // zero byte and are not valid UTF-8. The lists must therefore arrive as raw bytes with
        // their exact lengths.
        QTest::addColumn<QList<QByteArray>>("lists");
        QTest::newRow("one list") << QList<QByteArray>{"a.mp3\nb.mp3\n"};
        QTest::newRow("an empty list between two")
            << QList<QByteArray>{"one\r\n", QByteArray(), QByteArray("caf\xe9\0\xff", 6)};
    }
    // Each list is written to <from>/<index>.lst and named with a --list= option. The instance
    // receives only -q as an argument, and gets the files' bytes in the order the options were
    // given.
    void handOverWithLists() {
        QFETCH(QList<QByteArray>, lists);
        becomeRunningInstance();
        const QString from = folder("lists");
        QStringList arguments{"-q"};
        for (qsizetype i = 0; i < lists.size(); ++i) {
            const QString file = from + QStringLiteral("/%1.lst").arg(i);
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(lists[i]);
            arguments << "--list=" + file;
        }
        auto process = Launch(arguments, from);
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, QStringList{"-q"});
        QCOMPARE(m_received[0].lists, lists);
    }

    // Lists of 33 MB each, two of which the instance may not hold at once: one is taken whole; while
    // the instance still holds it (its hand-over not yet carried out) a second is not read beside it,
    // and its launch gives up at its deadline; a third that waits for room comes once the first is
    // let go.
    void largeListsWaitForRoom() {
        // This test uses its own slot, which keeps each HandOverLists object alive in held. Per
        // the comment above, that counts as the instance still holding the list.
        m_instance = std::make_unique<LocalSocketInstance>();
        QList<HandOverLists> held;
        connect(
            m_instance.get(), &OneInstance::NewInstanceLoad, this,
            [&held](const QStringList&, const QString&, const HandOverLists& lists) { held.append(lists); });
        QCOMPARE(m_instance->Start({}, QDir::currentPath()), Role::First);
        const QString from = folder("large");
        // 33 MiB of 'x' with a newline every 97 bytes (at indices 0, 97, 194, …), so the file is
        // many short lines rather than one huge line.
        QByteArray list(33 * 1024 * 1024, 'x');
        for (qsizetype i = 0; i < list.size(); i += 97) {
            list[i] = '\n';
        }
        {
            QFile out(from + "/large.lst");
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(list), list.size());
        }
        const QString listArgument = "--list=" + from + "/large.lst";
        auto first = Launch({listArgument}, from);
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 60000);
        finish(*first, "second", 0);
        QCOMPARE(held[0].size(), 1);
        QVERIFY(held[0].at(0) == list);

        // The first list is still in held, so this launch must end as "lost" at its deadline, and
        // nothing new may be delivered.
        auto second = Launch({listArgument}, from);
        // The long timeout leaves room for the helper's own deadline to pass before it ends.
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 90000);
        finish(*second, "lost", 0);
        QCOMPARE(held.size(), 1);

        auto third = Launch({listArgument}, from);
        // The third launch starts while the first list is still held. Only after a second's wait
        // is held cleared, which lets go of the first hand-over's lists so the waiting one can be
        // read.
        QTest::qWait(1000); // time to be waiting for room, on a machine that is not too busy
        held.clear();
        QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 60000);
        finish(*third, "second", 0);
        QVERIFY(held[0].at(0) == list);
    }

    void handOverWhileModal() {
        // A modal dialog runs its own event loop: the hand-over must be heard inside it.
        becomeRunningInstance();
        // A nested event loop like a modal dialog's; exec() returns only when the hand-over quits
        // it or the 30-second timer does.
        QEventLoop modal;
        bool heardInside = false;
        std::unique_ptr<QProcess> process;
        // Qt calls slots in connection order, so becomeRunningInstance's slot has already filled
        // m_received when this one quits the loop.
        connect(m_instance.get(), &OneInstance::NewInstanceLoad, &modal, [&] {
            heardInside = true;
            modal.quit();
        });
        // The zero-delay timer fires only once modal.exec() is running, so the hand-over can only
        // be heard inside the nested loop.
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
        // waitForFinished blocks without running this thread's event loop, so the instance cannot
        // service the launch until the helper has ended.
        QVERIFY(process->waitForFinished(30000));
        finish(*process, "lost", 0);
        // What it sent arrives afterwards, but acting on it now would surprise whoever launched it.
        QTest::qWait(300);
        QVERIFY(m_received.isEmpty());
        // A later launch must still be heard, which shows the dropped hand-over left the instance
        // able to take new ones.
        auto next = Launch({"next.mp3"}, folder("w"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*next, "second", 0);
        // Only this launch's argument arrived, so the late hand-over was not delivered along with
        // it.
        QCOMPARE(m_received[0].arguments, QStringList{"next.mp3"});
    }

    // An instance too busy to take connections (its queue full): a launch gives up at its deadline, also
    // when a signal interrupts its wait shortly before (a stop and a resume of the shell's job does).
    void busyInstanceNotWaitedForPastTheDeadline() {
        // A plain listening socket in the private runtime folder, on which nothing ever accepts;
        // no LocalSocketInstance runs in this test.
        const QString path = m_runtime->path() + "/busy.socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        std::vector<int> sockets;
        // Closes the listener and all filler sockets on every exit from the test, including a
        // QVERIFY that returns early.
        const auto closeAll = qScopeGuard([&sockets] {
            for (const int socket : sockets) {
                ::close(socket);
            }
        });
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockets.push_back(listener);
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // A backlog of 0 keeps the accept queue as short as the kernel allows, so only a few
        // connections fill it.
        QCOMPARE(::listen(listener, 0), 0);
        // Connections nobody accepts, until the queue takes no more.
        int refused = 0;
        // A non-blocking connect fails at once instead of blocking when the queue is full. The
        // loop stops at the first refusal or after 64 tries.
        for (int i = 0; i < 64 && refused == 0; ++i) {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockets.push_back(socket);
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                refused = errno;
            }
        }
        // On Linux, a full Unix-socket backlog makes a non-blocking connect fail with EAGAIN; any
        // other result means the queue was not filled.
        QCOMPARE(refused, EAGAIN);

        // A signal with a handler that does nothing interrupts a wait without ending the process.
        struct sigaction interrupt {};
        struct sigaction before {};
        // A lambda with no captures converts to a plain function pointer. sa_flags stays 0, so
        // SA_RESTART is not set, and an interrupted wait returns with EINTR instead of resuming.
        interrupt.sa_handler = [](int) {};
        QCOMPARE(::sigaction(SIGUSR1, &interrupt, &before), 0);
        // Restores the earlier SIGUSR1 disposition on every exit.
        const auto restore = qScopeGuard([&before] { ::sigaction(SIGUSR1, &before, nullptr); });
        constexpr int DeadlineMs = 2000;
        // The signal is aimed at this thread, which is the one that will be waiting inside
        // HandOverTo.
        const pthread_t launch = ::pthread_self();
        std::thread poke([launch] {
            // Fires 300 ms before the 2000 ms deadline, at 1700 ms. A wait restarted with its full
            // timeout after EINTR would then run to about 3700 ms, past the 3000 ms bound checked
            // below.
            std::this_thread::sleep_for(std::chrono::milliseconds(DeadlineMs - 300));
            ::pthread_kill(launch, SIGUSR1);
        });
        QElapsedTimer clock;
        clock.start();
        // Called directly rather than through the helper so the signal lands in this process; it
        // sends no lists and gets a two-second deadline.
        const auto delivery = LocalSocketInstance::HandOverTo(path, {"busy.mp3"}, QDir::currentPath(), {},
                                                              QDeadlineTimer(DeadlineMs));
        const qint64 took = clock.elapsed();
        // Joined before any check can return early, because destroying a joinable std::thread
        // calls std::terminate.
        poke.join();
        QVERIFY(delivery == LocalSocketInstance::Delivery::Lost);
        // Allows one second beyond the deadline for scheduling.
        QVERIFY2(took < DeadlineMs + 1000, qPrintable(QStringLiteral("waited %1 ms").arg(took)));
    }

    void staleSocketCleared() {
        // With --serve, the helper becomes the first instance, prints "first" on a line, and keeps
        // running until it is killed.
        auto killed = Launch({"--serve"}, folder("k"));
        QVERIFY(killed->waitForReadyRead(30000));
        QCOMPARE(killed->readLine().trimmed(), QByteArray("first"));
        const QString socketPath = LocalSocketInstance::SocketPath();
        ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
        QVERIFY(killed->waitForFinished(30000));
        QVERIFY2(QFileInfo::exists(socketPath), "a killed instance leaves its socket behind");

        // Start must still return First despite the file left at the socket path, and a later
        // launch must then reach this instance.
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
        // Becoming first afterwards shows that the path is free again.
        becomeRunningInstance();
    }

    // Twenty helpers started back to back must each hand over exactly once. Waiting for them in
    // list order is enough, because each one is checked only after it has ended.
    void twentyLaunchesAtOnce() {
        becomeRunningInstance();
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 20; ++i) {
            processes.push_back(Launch({QString("launch-%1.mp3").arg(i)}, folder("t")));
        }
        for (auto& process : processes) {
            QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, 60000);
            finish(*process, "second", 0);
            // Returns at the first failing helper rather than waiting out the rest.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // The count is polled for up to a further ten seconds after every helper has ended.
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 20, 10000);
        QSet<QString> seen;
        for (const Received& received : m_received) {
            QCOMPARE(received.arguments.size(), 1);
            seen.insert(received.arguments[0]);
        }
        // A duplicate delivery would leave fewer than 20 distinct names, because each launch's
        // single argument is unique.
        QCOMPARE(seen.size(), 20); // each hand-over heard exactly once
    }

    void socketOpenOnlyToUser() {
        becomeRunningInstance();
        struct stat info {};
        // The socket must belong to this user and have no group or other permission bits (mode &
        // 077 == 0).
        QCOMPARE(::stat(QFile::encodeName(LocalSocketInstance::SocketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 077, 0u);
    }

    // A runtime folder that others may enter (some desktops make it 0755), or none: a private folder of
    // our own takes the channel, so one instance still runs.
    void ownFolderWhenRuntimeFolderIsNotPrivate_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent"); // where our own folder is made: "runtime" or "tmp"
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "runtime";
        QTest::newRow("runtime folder missing") << "missing"
                                                << "tmp";
        QTest::newRow("runtime folder not set") << "unset"
                                                << "tmp";
        QTest::newRow("another user's runtime folder") << "foreign"
                                                       << "tmp";
    }

    // Builds runtime and tmp under m_work, with tmp at 01777 like /tmp. The runtime folder is made
    // 0755, left missing, left unset, or made 0700 but owned by user 65534.
    void ownFolderWhenRuntimeFolderIsNotPrivate() {
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        // Only root can chown a folder to another user.
        if (kind == "foreign" && ::geteuid() != 0) {
            QSKIP("only root can give a folder to another user");
        }
        const QString runtime = m_work->path() + "/runtime";
        const QString tmp = m_work->path() + "/tmp";
        QVERIFY(QDir().mkpath(tmp));
        QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        if (kind == "open" || kind == "foreign") {
            QVERIFY(QDir().mkpath(runtime));
            QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), kind == "open" ? 0755 : 0700), 0);
        }
        if (kind == "foreign") {
            QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        }
        if (kind == "unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        qputenv("TMPDIR", QFile::encodeName(tmp));

        becomeRunningInstance();
        // The own folder is velmora-<euid>, inside the runtime folder in the open case and inside
        // TMPDIR otherwise; for example, euid 1000 with kind "missing" gives
        // <work>/tmp/velmora-1000.
        const QString own =
            (parent == "runtime" ? runtime : tmp) + QStringLiteral("/velmora-%1").arg(::geteuid());
        QCOMPARE(QFileInfo(LocalSocketInstance::SocketPath()).path(), own);
        struct stat info {};
        // lstat does not follow links, so a link at that name would fail S_ISDIR. The folder must
        // be this user's, with mode exactly 0700 and no setuid, setgid or sticky bit.
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 07777, 0700u);

        auto process = Launch({"handed.mp3"}, folder("o"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, QStringList{"handed.mp3"});
    }

    // Where neither the runtime folder nor the temporary folder gives a safe private folder, the program
    // runs unguarded and says so; it touches nothing.
    void unguardedWithoutSafeFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("our folder's name is a link") << "link";
        QTest::newRow("our folder's name is open to others") << "open";
        QTest::newRow("our folder's name is a file") << "file";
        QTest::newRow("temporary folder writable by all, without the sticky bit") << "unsticky";
    }

    // Both candidate parents get the same setup at velmora-<euid>: a link to the private folder
    // "elsewhere", a 0755 folder, or a regular file. For "unsticky", the parents are 0777 and
    // nothing is placed in them; otherwise they are 0755.
    void unguardedWithoutSafeFolder() {
        QFETCH(QString, kind);
        const QString runtime = m_work->path() + "/runtime";
        const QString tmp = m_work->path() + "/tmp";
        const QString elsewhere = m_work->path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        const QString name = QStringLiteral("/velmora-%1").arg(::geteuid());
        for (const QString& parent : {runtime, tmp}) {
            QVERIFY(QDir().mkpath(parent));
            QCOMPARE(::chmod(QFile::encodeName(parent).constData(), kind == "unsticky" ? 0777 : 0755), 0);
            const QByteArray own = QFile::encodeName(parent + name);
            if (kind == "link") {
                QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), own.constData()), 0);
            } else if (kind == "open") {
                QCOMPARE(::mkdir(own.constData(), 0755), 0);
                // chmod runs after mkdir because mkdir's mode is reduced by the umask.
                QCOMPARE(::chmod(own.constData(), 0755), 0);
            } else if (kind == "file") {
                QFile file(parent + name);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(tmp));

        LocalSocketInstance instance;
        // Start must report Unguarded and SocketPath must be empty. A launch of the helper must
        // then print "unguarded", exit with 3, and name the missing private folder on standard
        // error.
        QCOMPARE(instance.Start({}, QDir::currentPath()), Role::Unguarded);
        QCOMPARE(LocalSocketInstance::SocketPath(), QString());
        auto process = Launch({"x.mp3"}, folder("u"));
        finish(*process, "unguarded", 3);
        QVERIFY(process->readAllStandardError().contains("velmora: no private folder"));
        // Nothing was made or changed: no socket in the linked folder, our folder's mode as it was.
        QVERIFY(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        if (kind == "open") {
            struct stat info {};
            QCOMPARE(::lstat(QFile::encodeName(runtime + name).constData(), &info), 0);
            QCOMPARE(info.st_mode & 07777, 0755u);
        }
        // With both parents writable by all and not sticky, no own folder may be created in either
        // of them.
        if (kind == "unsticky") {
            QVERIFY(!QFileInfo::exists(runtime + name));
            QVERIFY(!QFileInfo::exists(tmp + name));
        }
    }

    // Frames that no launch of ours sends: each is dropped unanswered, without reading past its end or
    // reserving what its counts claim, and the instance goes on taking hand-overs.
    void malformedFrameDropped_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("closeAfterSending"); // the sender stops writing: a truncated frame
        // Shared pieces: the largest qint64 as a deadline far in the future, 0xffffffff as the
        // length the test calls a null string, and a zero list count.
        const QByteArray deadline = BigEndian64(std::numeric_limits<qint64>::max());
        const QByteArray nullString = BigEndian32(0xffffffffu);
        const QByteArray noLists = BigEndian32(0);
        // No arguments, no folder, a deadline: all well up to the lists.
        const QByteArray bare = BigEndian32(0) + nullString + deadline;
        // As these rows build it, a payload is a string count, each string as a length and its
        // bytes, the folder in the same form, the eight-byte deadline, then a list count and each
        // list's length and bytes.
        QTest::newRow("string count beyond the frame (twenty bytes)")
            << Frame(BigEndian32(0xffffffffu) + QByteArray(8, '\0')) << false;
        // Three strings are claimed but two are present, so every later field shifts and a length
        // read from the deadline's bytes reaches past the frame's end.
        QTest::newRow("string count just beyond the frame")
            << Frame(BigEndian32(3) + BigEndian32(0) + BigEndian32(0) + nullString + deadline + noLists)
            << false;
        QTest::newRow("string length beyond the frame")
            << Frame(BigEndian32(1) + BigEndian32(0x7ffffffeu) + QByteArray("a\0", 2) + nullString +
                     deadline + noLists)
            << false;
        QTest::newRow("folder length beyond the frame")
            << Frame(BigEndian32(0) + BigEndian32(0xfffffff0u) + deadline + noLists) << false;
        // A length of 3 with three bytes present; the row expects an odd length to be refused on
        // its own.
        QTest::newRow("odd string length")
            << Frame(BigEndian32(1) + BigEndian32(3) + QByteArray("abc") + nullString + deadline + noLists)
            << false;
        QTest::newRow("no deadline") << Frame(BigEndian32(0) + nullString) << false;
        QTest::newRow("no count of lists") << Frame(bare) << false;
        QTest::newRow("bytes after the lists") << Frame(bare + noLists + "xy") << false;
        // The header claims 0 bytes of lists, so only the list count is at odds with the body.
        QTest::newRow("list count beyond the frame")
            << Frame(bare + BigEndian32(0xffffffffu) + BigEndian32(0), 0) << false;
        // The header's 1000 agrees with the list's stated length, but only three bytes follow.
        QTest::newRow("list length beyond the frame")
            << Frame(bare + BigEndian32(1) + BigEndian32(1000) + "abc", 1000) << false;
        QTest::newRow("null list") << Frame(bare + BigEndian32(1) + BigEndian32(0xffffffffu), 0) << false;
        // The header claims 2 bytes of lists, while the one list holds 3.
        QTest::newRow("lists other than the header says")
            << Frame(bare + BigEndian32(1) + BigEndian32(3) + "abc", 2) << false;
        // A payload size of 0xffffffff, followed by only 64 bytes, must be refused from the header
        // alone.
        QTest::newRow("payload size above the limit")
            << BigEndian32(MagicForTest) + BigEndian32(0xffffffffu) + BigEndian32(0) + QByteArray(64, 'z')
            << false;
        // Claims 64 MiB + 1 bytes of lists inside a payload only 15 bytes larger, with just 64
        // bytes sent after the header.
        QTest::newRow("lists above the limit")
            << BigEndian32(MagicForTest) + BigEndian32(64 * 1024 * 1024 + 16) +
                   BigEndian32(64 * 1024 * 1024 + 1) + QByteArray(64, 'z')
            << false;
        // 16 MiB + 9 bytes of payload minus 8 bytes of lists leaves 16 MiB + 1 bytes for the rest,
        // which the row's name puts above its limit.
        QTest::newRow("payload but the lists above the limit")
            << BigEndian32(MagicForTest) + BigEndian32(16 * 1024 * 1024 + 9) + BigEndian32(8) +
                   QByteArray(64, 'z')
            << false;
        // Nine bytes of lists cannot fit in an eight-byte payload.
        QTest::newRow("payload smaller than its lists")
            << BigEndian32(MagicForTest) + BigEndian32(8) + BigEndian32(9) + QByteArray(8, 'z') << false;
        QTest::newRow("wrong magic") << BigEndian32(0x12345678) + BigEndian32(4) + BigEndian32(0) +
                                            QByteArray(4, '\0')
                                     << false;
        QTest::newRow("an earlier version's frame")
            << BigEndian32(0x564d4c31) + BigEndian32(static_cast<quint32>(bare.size())) + bare << false;
        // The header promises 1000 payload bytes, only 4 arrive, and then the write side is shut,
        // so the instance sees the end of the stream mid-frame.
        QTest::newRow("truncated: the sender stops mid-frame")
            << (BigEndian32(MagicForTest) + BigEndian32(1000) + BigEndian32(0) + BigEndian32(0)) << true;
        // 4096 bytes of 0xa5, which cannot start with the expected magic.
        QTest::newRow("garbage") << QByteArray(4096, '\xa5') << false;
    }

    void malformedFrameDropped() {
        QFETCH(QByteArray, frame);
        QFETCH(bool, closeAfterSending);
        becomeRunningInstance();
        const int socket = ConnectTo(LocalSocketInstance::SocketPath());
        QVERIFY(socket >= 0);
        // MSG_NOSIGNAL makes a send to an already closed connection return an error instead of
        // raising SIGPIPE.
        QCOMPARE(::send(socket, frame.constData(), static_cast<std::size_t>(frame.size()), MSG_NOSIGNAL),
                 static_cast<ssize_t>(frame.size()));
        if (closeAfterSending) {
            QCOMPARE(::shutdown(socket, SHUT_WR), 0);
        }
        // The instance ends the connection without its answer (reset, when it left bytes unread).
        char reply = 0;
        ssize_t n = -1;
        int error = 0;
        // Non-blocking poll: it is true once recv returns data, end of stream, or a real error.
        // EAGAIN, EWOULDBLOCK and EINTR mean keep waiting.
        const auto ended = [&] {
            n = ::recv(socket, &reply, 1, MSG_DONTWAIT);
            error = n < 0 ? errno : 0;
            return n >= 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR);
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        ::close(socket);
        // n == 0 is an orderly close and ECONNRESET a close with bytes left unread; a received
        // byte (n == 1) fails the test.
        QVERIFY2(n == 0 || (n < 0 && error == ECONNRESET), "the instance answered a malformed frame");
        QVERIFY(m_received.isEmpty());

        // A proper launch afterwards shows that the instance kept serving.
        auto process = Launch({"after.mp3"}, folder("g"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*process, "second", 0);
        QCOMPARE(m_received[0].arguments, QStringList{"after.mp3"});
    }

    void otherUserCannotHandOver() {
        if (::geteuid() != 0) {
            QSKIP("needs root to launch as another user");
        }
        // That user may not reach our build folder (a checkout under /root, say): it runs a copy of the
        // helper, and of the leak checker's suppressions, from a folder open to it.
        QTemporaryDir open;
        QVERIFY(open.isValid());
        // Made 0755 so user 65534 can enter it and run the copied helper.
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0755) == 0);
        const QString helper = open.path() + "/launch_helper";
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_LAUNCH_HELPER), helper));
        QVERIFY(::chmod(QFile::encodeName(helper).constData(), 0755) == 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
        // Finds the path after suppressions= in LSAN_OPTIONS, whether it is the first option or
        // follows a colon, and points it at a readable copy.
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
        // Runs in the child after fork and before exec. It drops the supplementary groups, then
        // the gid, then the uid; the gid must go first, because after setuid the process may no
        // longer change it. It exits with 9 if a drop fails and with 8 if the helper is not
        // executable as that user.
        process.setChildProcessModifier([program] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(9);
            }
            if (::access(program.constData(), X_OK) != 0) {
                ::_exit(8);
            }
        });
        // A temporary folder that user may write in, as /tmp is.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        // QProcessEnvironment is a value type, so the changed copy is set on the process again.
        environment.insert("TMPDIR", shared.path());
        process.setProcessEnvironment(environment);
        const QString ourSocket = LocalSocketInstance::SocketPath();
        process.start();
        QVERIFY(process.waitForFinished(30000));
        // Exit code 8 would come from the child modifier finding the helper not executable.
        QVERIFY2(process.exitCode() != 8, "the helper's copy is out of that user's reach");
        // Our runtime folder is closed to that user: it can neither reach our socket nor take our place;
        // it runs as a first instance of its own, in a private folder of its own.
        finish(process, "first", 2);
        // The other user's instance made its own folder in the shared TMPDIR, named with uid
        // 65534.
        QVERIFY(QFileInfo(shared.path() + "/velmora-65534").isDir());
        QTest::qWait(200);
        QVERIFY(m_received.isEmpty());
        QCOMPARE(LocalSocketInstance::SocketPath(), ourSocket);
        // A launch by this user still reaches this instance.
        auto ours = Launch({"ours.mp3"}, folder("x"));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 30000);
        finish(*ours, "second", 0);
    }
};

// Creates a QCoreApplication rather than a GUI application, giving the sockets and timers an event
// loop, and runs every test slot.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
