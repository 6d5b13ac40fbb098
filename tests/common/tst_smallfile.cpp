// Reading a list file or a playlist the user names: only a regular file of a sane size, without ever
// waiting for a writer or reading without end.

#include "common/paths.h"
#include "common/smallfile.h"
#include "fifowatchdog.h"
#include "testhome.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

// Checks that ReadSmallFile reads only regular files within a size limit and otherwise refuses
// with a reason. It also checks that ReadGivenFile reads pipes and FIFOs to their end under an
// idle timeout. Wherever a FIFO is involved, FifoWatchdog turns a blocked reader into a failed
// check instead of a hung run.
class TestSmallFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;

    // Returns a path, where QVERIFY cannot be used, so a failed open or a short write stops the
    // whole run with qFatal.
    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = m_home->root() + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    // A fresh folder for each row; cleanup removes it with the files made in it.
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    // What is read, and what is refused with which reason. "%R" is the test's folder.
    void sources_data() {
        QTest::addColumn<QString>("source"); // a made file's kind, or a path
        QTest::addColumn<qint64>("maxSize"); // 0: the program's own limit
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // empty: read

        QTest::newRow("regular file") << "file" << qint64(0) << QByteArray("a.mp3\nb.mp3\n") << "";
        QTest::newRow("empty file") << "file" << qint64(0) << QByteArray() << "";
        // With a limit of 8, eight bytes are read and nine refused, so the limit is inclusive.
        QTest::newRow("exactly the limit") << "file" << qint64(8) << QByteArray("12345678") << "";
        QTest::newRow("one byte over the limit")
            << "file" << qint64(8) << QByteArray("123456789") << "File too large";
        QTest::newRow("link to a regular file") << "link" << qint64(0) << QByteArray("x\n") << "";
        QTest::newRow("name that is not UTF-8") << "latin1" << qint64(0) << QByteArray("x\n") << "";
        // truncate gives the file a size of MaxSmallFileSize + 1 without writing any data, so only
        // the reported size can refuse it.
        QTest::newRow("sparse file over the program's limit")
            << "sparse" << qint64(0) << QByteArray() << "File too large";
        QTest::newRow("FIFO without a writer") << "fifo" << qint64(0) << QByteArray() << "Not a regular file";
        QTest::newRow("endless device") << "/dev/zero" << qint64(0) << QByteArray() << "Not a regular file";
        QTest::newRow("folder") << "%R" << qint64(0) << QByteArray() << "Is a directory";
        QTest::newRow("missing") << "%R/missing.lst" << qint64(0) << QByteArray()
                                 << "No such file or directory";
        // As the row name says, this file tells no size, so with a limit of 16 it can only be
        // refused by counting the bytes actually read.
        QTest::newRow("kernel file that tells no size, longer than the limit")
            << "/proc/self/status" << qint64(16) << QByteArray() << "File too large";
    }
    void sources() {
        QFETCH(QString, source);
        QFETCH(qint64, maxSize);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString root = m_home->root();
        // Replaces on a copy, since source is still compared against the kinds below.
        QString path = QString(source).replace("%R", root);
        std::unique_ptr<test::FifoWatchdog> fifo;
        QByteArray removeName;
        // Unlinks the name that holds the raw byte when the scope ends, also when a QVERIFY
        // returns early.
        const auto remove = qScopeGuard([&removeName] {
            if (!removeName.isEmpty()) {
                ::unlink(removeName.constData());
            }
        });
        if (source == "file") {
            path = Write("list.lst", bytes);
        } else if (source == "link") {
            path = root + "/link.lst";
            QVERIFY(QFile::link(Write("target.lst", bytes), path));
        } else if (source == "latin1") {
            // The lone byte 0xE9 is not valid UTF-8. DecodeFileName maps it to U+DCE9, as the next
            // check confirms, and EncodeFileName must turn it back into the same byte for the
            // rename and for the read to find the file.
            path = root + "/" + DecodeFileName("caf\xe9.lst");
            QVERIFY(path.contains(QChar(0xDCE9)));
            const QString plain = Write("plain.lst", bytes);
            QVERIFY(::rename(QFile::encodeName(plain).constData(), EncodeFileName(path).constData()) == 0);
            // Qt's own clean-up of the test's folder passes over such a name.
            removeName = EncodeFileName(path);
        } else if (source == "sparse") {
            path = Write("sparse.lst", QByteArray());
            QVERIFY(::truncate(QFile::encodeName(path).constData(), MaxSmallFileSize + 1) == 0);
        } else if (source == "fifo") {
            path = root + "/fifo.lst";
            QVERIFY(test::MakeFifo(path));
            // Started before the read with its default patience, so a reader stuck in open() is
            // freed instead of hanging the test.
            fifo = std::make_unique<test::FifoWatchdog>(QStringList{path});
        }

        QString why;
        const std::optional<QByteArray> read =
            maxSize > 0 ? ReadSmallFile(path, &why, maxSize) : ReadSmallFile(path, &why);
        if (fifo) {
            // Stop returns false only when the watchdog had to open the FIFO's writing end, which
            // means the read blocked.
            QVERIFY2(fifo->Stop(), "the reader waited for a writer");
        }
        if (reason.isEmpty()) {
            // On an unexpected refusal, the refusal reason becomes the failure message.
            QVERIFY2(read.has_value(), qPrintable(why));
            QCOMPARE(*read, bytes);
        } else {
            QVERIFY(!read.has_value());
            QCOMPARE(why, reason);
        }
    }

    // What a launch reads of what it was given: regular files as above, and pipes and FIFOs too, to their
    // end, never waiting for a writer to come nor for ever for a byte. A pipe is given as the shell
    // gives it, "/dev/fd/N"; "written" is what its writer wrote, and "open" whether the writer still
    // holds it open (and so could write more).
    void givenFiles_data() {
        QTest::addColumn<QString>("source"); // "pipe", "fifo", "file", or a path
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("reason"); // empty: read, and it gives what was written
        QTest::newRow("pipe, writer done") << "pipe" << QByteArray("a\nb.mp3\n") << false << "";
        QTest::newRow("pipe, nothing written") << "pipe" << QByteArray() << false << "";
        QTest::newRow("pipe, exactly the limit") << "pipe" << QByteArray("12345678") << false << "";
        QTest::newRow("pipe, one byte over the limit")
            << "pipe" << QByteArray("123456789") << false << "larger than 8 bytes";
        QTest::newRow("pipe whose writer never writes")
            << "pipe" << QByteArray() << true << "nothing came through it for 200 ms";
        QTest::newRow("pipe whose writer stops half-way")
            << "pipe" << QByteArray("a\nb.m") << true << "nothing came through it for 200 ms";
        QTest::newRow("FIFO that no writer holds: empty") << "fifo" << QByteArray() << false << "";
        QTest::newRow("regular file") << "file" << QByteArray("x\n") << false << "";
        QTest::newRow("regular file over the limit")
            << "file" << QByteArray("123456789") << false << "larger than 8 bytes";
        QTest::newRow("endless device") << "/dev/zero" << QByteArray() << false << "not a regular file";
        QTest::newRow("folder") << "%R" << QByteArray() << false << "Is a directory";
        QTest::newRow("missing") << "%R/missing.lst" << QByteArray() << false << "No such file or directory";
    }
    void givenFiles() {
        QFETCH(QString, source);
        QFETCH(QByteArray, written);
        QFETCH(bool, open);
        QFETCH(QString, reason);
        QString path = QString(source).replace("%R", m_home->root());
        // -1 marks an end that is not open, so the guard closes only real ends; std::exchange
        // below sets the write end to -1 when it is closed early.
        int pipeEnds[2] = {-1, -1};
        const auto closePipe = qScopeGuard([&pipeEnds] {
            for (const int end : pipeEnds) {
                if (end >= 0) {
                    ::close(end);
                }
            }
        });
        std::unique_ptr<test::FifoWatchdog> fifo;
        if (source == "pipe") {
            QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
            // These few bytes fit in the pipe's buffer, so writing them before the read cannot
            // block.
            QCOMPARE(::write(pipeEnds[1], written.constData(), static_cast<std::size_t>(written.size())),
                     static_cast<ssize_t>(written.size()));
            // Closing the write end lets the reader see end-of-file. Left open, the reader must
            // give up after 200 ms with nothing new, even after partial data.
            if (!open) {
                ::close(std::exchange(pipeEnds[1], -1));
            }
            // The read end, named as a shell would hand it over.
            path = QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]);
        } else if (source == "fifo") {
            path = m_home->root() + "/fifo.lst";
            QVERIFY(test::MakeFifo(path));
            // Unlike ReadSmallFile, ReadGivenFile must read a FIFO that no writer holds as empty,
            // without waiting for one.
            fifo = std::make_unique<test::FifoWatchdog>(QStringList{path});
        } else if (source == "file") {
            path = Write("given.lst", written);
        }

        QString why;
        // A limit of 8 bytes and 200 ms of idleness, which is why the reasons read "larger than 8
        // bytes" and "for 200 ms".
        const std::optional<GivenFile> read = ReadGivenFile(path, &why, 8, std::chrono::milliseconds(200));
        if (fifo) {
            QVERIFY2(fifo->Stop(), "the reader waited for a writer");
        }
        if (reason.isEmpty()) {
            QVERIFY2(read.has_value(), qPrintable(why));
            QCOMPARE(read->bytes, written);
            // regular is true only for the regular-file row; pipe and FIFO rows must give false.
            QCOMPARE(read->regular, source == "file");
        } else {
            QVERIFY(!read.has_value());
            QCOMPARE(why, reason);
        }
    }

    // The program's own limits, in the words a line on stderr gives them.
    void givenFileLimitsInWords() {
        // One byte over MaxSmallFileSize, which the default arguments use as the limit; the reason
        // states that limit as 64 MB.
        const QString path = Write("sparse.lst", QByteArray());
        QVERIFY(::truncate(QFile::encodeName(path).constData(), MaxSmallFileSize + 1) == 0);
        QString why;
        QVERIFY(!ReadGivenFile(path, &why).has_value());
        QCOMPARE(why, QStringLiteral("larger than 64 MB"));
        int pipeEnds[2] = {-1, -1};
        QCOMPARE(::pipe2(pipeEnds, O_CLOEXEC), 0);
        // Made only after pipe2 succeeded, so both ends it closes are open.
        const auto closePipe = qScopeGuard([&pipeEnds] {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        });
        // The default idle timeout is 30 s. The read below passes 1 s instead so the test stays
        // short, and the reason shows it as "1 s", where 200 ms stayed in ms.
        QCOMPARE(PipeIdleTimeout, std::chrono::milliseconds(30000));
        QVERIFY(!ReadGivenFile(QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]), &why, MaxSmallFileSize,
                               std::chrono::seconds(1))
                     .has_value());
        QCOMPARE(why, QStringLiteral("nothing came through it for 1 s"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSmallFile)
#include "tst_smallfile.moc"
