// When the lean FFmpeg may stand in for Debian's: while every one of Debian's libraries its stamp names
// is still the build (by GNU build-id) that the lean copy was made beside.
#include "playback/engine/leanffmpeg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora::audio;

namespace {

const QString kProbe = QStringLiteral(VELMORA_BUILDID_PROBE);
const QString kProbeId = QStringLiteral(VELMORA_BUILDID_PROBE_ID);
const QString kOtherId = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLeanFfmpeg : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void buildIdOfAFile_data() {
        QTest::addColumn<QByteArray>("content"); // empty: the probe library itself
        QTest::addColumn<QString>("id");
        QTest::newRow("a library") << QByteArray() << kProbeId;
        QTest::newRow("only its ELF header") << read(kProbe).left(64) << QString();
        QTest::newRow("not ELF") << QByteArray("deb http://example.org/debian bookworm main\n") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
    }

    void buildIdOfAFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, id);
        QString file = kProbe;
        if (!content.isNull()) {
            file = m_dir.filePath(QStringLiteral("file"));
            QVERIFY(write(file, content));
        }
        QCOMPARE(QString::fromStdString(ff::buildId(file.toStdString())), id);
    }

    void noFileNoId() {
        QCOMPARE(ff::buildId(m_dir.filePath(QStringLiteral("no-such-file")).toStdString()), std::string());
    }

    void stampAgainstTheInstalledLibraries_data() {
        QTest::addColumn<QString>("stamp"); // %1: Debian's folder, %2: the probe's build-id, %3: another
        QTest::addColumn<bool>("matches");
        const QString one = QStringLiteral("%2 %1/libone.so.1\n");
        const QString two = QStringLiteral("%2 %1/libtwo.so.2.3.4\n");
        QTest::newRow("every library the same build") << one + two << true;
        QTest::newRow("blank lines") << "\n" + one + "\n" + two << true;
        QTest::newRow("one rebuilt since") << one + QStringLiteral("%3 %1/libtwo.so.2.3.4\n") << false;
        QTest::newRow("one removed") << one + QStringLiteral("%2 %1/libtwo.so.2.3.5\n") << false;
        QTest::newRow("one not named") << one << false;
        QTest::newRow("a line without a path") << one + two + "%2\n" << false;
        QTest::newRow("a line without an id") << one + two + QStringLiteral(" %1/libtwo.so.2.3.4\n") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("none") << QStringLiteral("-") << false;
    }

    void stampAgainstTheInstalledLibraries() {
        QFETCH(QString, stamp);
        QFETCH(bool, matches);
        // Debian's libraries, by soname and by the file with the full version.
        const QString installed = m_dir.filePath(QStringLiteral("debian"));
        const QString lean = m_dir.filePath(QStringLiteral("lean"));
        QVERIFY(QDir().mkpath(installed) && QDir().mkpath(lean));
        for (const QString& name : {QStringLiteral("libone.so.1"), QStringLiteral("libtwo.so.2.3.4")}) {
            QFile::remove(installed + "/" + name);
            QVERIFY(QFile::copy(kProbe, installed + "/" + name));
        }
        const QString path = lean + "/" + ff::kLeanStampName;
        QFile::remove(path);
        if (stamp != QStringLiteral("-")) {
            QVERIFY(write(path, stamp.arg(installed, kProbeId, kOtherId).toUtf8()));
        }
        QCOMPARE(ff::leanMatchesInstalled(lean.toStdString(), {"libone.so.1", "libtwo.so.2"}), matches);
    }
};

QTEST_GUILESS_MAIN(TestLeanFfmpeg)
#include "tst_leanffmpeg.moc"
