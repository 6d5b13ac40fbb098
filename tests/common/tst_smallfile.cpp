// Reading a list file or a playlist the user names: only a regular file of a sane size, without ever
// waiting for a writer or reading without end.

#include "common/paths.h"
#include "common/smallfile.h"
#include "fifowatchdog.h"
#include "testhome.h"

#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace velmora;

class TestSmallFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;

    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = m_home->root() + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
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
        QTest::newRow("exactly the limit") << "file" << qint64(8) << QByteArray("12345678") << "";
        QTest::newRow("one byte over the limit")
            << "file" << qint64(8) << QByteArray("123456789") << "File too large";
        QTest::newRow("link to a regular file") << "link" << qint64(0) << QByteArray("x\n") << "";
        QTest::newRow("name that is not UTF-8") << "latin1" << qint64(0) << QByteArray("x\n") << "";
        QTest::newRow("sparse file over the program's limit")
            << "sparse" << qint64(0) << QByteArray() << "File too large";
        QTest::newRow("FIFO without a writer") << "fifo" << qint64(0) << QByteArray() << "Not a regular file";
        QTest::newRow("endless device") << "/dev/zero" << qint64(0) << QByteArray() << "Not a regular file";
        QTest::newRow("folder") << "%R" << qint64(0) << QByteArray() << "Is a directory";
        QTest::newRow("missing") << "%R/missing.lst" << qint64(0) << QByteArray()
                                 << "No such file or directory";
        QTest::newRow("kernel file that tells no size, longer than the limit")
            << "/proc/self/status" << qint64(16) << QByteArray() << "File too large";
    }
    void sources() {
        QFETCH(QString, source);
        QFETCH(qint64, maxSize);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString root = m_home->root();
        QString path = QString(source).replace("%R", root);
        std::unique_ptr<test::FifoWatchdog> fifo;
        QByteArray removeName;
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
            fifo = std::make_unique<test::FifoWatchdog>(QStringList{path});
        }

        QString why;
        const std::optional<QByteArray> read =
            maxSize > 0 ? ReadSmallFile(path, &why, maxSize) : ReadSmallFile(path, &why);
        if (fifo) {
            QVERIFY2(fifo->Stop(), "the reader waited for a writer");
        }
        if (reason.isEmpty()) {
            QVERIFY2(read.has_value(), qPrintable(why));
            QCOMPARE(*read, bytes);
        } else {
            QVERIFY(!read.has_value());
            QCOMPARE(why, reason);
        }
    }
};

QTEST_GUILESS_MAIN(TestSmallFile)
#include "tst_smallfile.moc"
