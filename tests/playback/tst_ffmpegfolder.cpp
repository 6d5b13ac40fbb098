// Which FFmpeg the engine maps: our lean build when the build has all four of its libraries and they
// were made beside the Debian FFmpeg installed now, Debian's otherwise; each library mapped once, never
// a second copy beside the first.
#include "playback/engine/leanffmpeg.h"
#include "playback/uplayback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace velmora;

namespace {

const QStringList& sonames() {
    static const QStringList names{QStringLiteral("libavutil.so.57"), QStringLiteral("libswresample.so.4"),
                                   QStringLiteral("libavcodec.so.59"), QStringLiteral("libavformat.so.59")};
    return names;
}

// The files mapped into this process under `soname`, by their real paths.
QStringList mappedFiles(const QString& soname) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0) {
            continue;
        }
        const QString path = QString::fromUtf8(line.mid(slash));
        // Debian's file behind the soname bears the full version: libavutil.so.57.28.100.
        const QString name = QFileInfo(path).fileName();
        if ((name == soname || name.startsWith(soname + '.')) && !files.contains(path)) {
            files.append(path);
        }
    }
    return files;
}

} // namespace

class TestFfmpegFolder : public QObject {
    Q_OBJECT

private slots:
    void mapsTheLeanBuildWhenThere_data() {
        QTest::addColumn<QString>("soname");
        for (const QString& soname : sonames()) {
            QTest::newRow(qPrintable(soname)) << soname;
        }
    }

    void mapsTheLeanBuildWhenThere() {
        QFETCH(QString, soname);
        const TLibraryVersionCheck check = CheckDecoderLibraryVersion();
        QVERIFY2(check.Ok, qPrintable(check.Library + " " + check.Found));

        const QDir lean(QStringLiteral(VELMORA_FFMPEG_DIR));
        bool complete = true;
        std::vector<std::string> names;
        for (const QString& name : sonames()) {
            complete = complete && lean.exists(name);
            names.push_back(name.toStdString());
        }
        complete = complete && audio::ff::leanMatchesInstalled(lean.path().toStdString(), names);
        const QStringList files = mappedFiles(soname);
        QCOMPARE(files.size(), 1);
        const QString leanFile = QFileInfo(lean.filePath(soname)).canonicalFilePath();
        if (complete) {
            QCOMPARE(files.first(), leanFile);
        } else {
            QVERIFY2(leanFile.isEmpty() || files.first() != leanFile, qPrintable(files.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFfmpegFolder)
#include "tst_ffmpegfolder.moc"
