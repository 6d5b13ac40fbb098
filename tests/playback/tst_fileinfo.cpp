// GetFileInfo over the generated fixtures (no sound output needed), and its bitrate rule.
#include "common/paths.h"
#include "common/preferences.h"
#include "fifowatchdog.h"
#include "playback/uplayback.h"
#include "playbacktest.h"
#include "testhome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// How far a length may be from the 3 s that was encoded, in ms: one codec frame, and for the kinds
// with no header to state the encoder's delay (raw ADTS, mp3 without LAME header) that delay as well,
// since it is decoded as sound like the rest. A wav's length is told to the millisecond.
double codecFrameMs(const QString& kind, int rate) {
    if (kind == "wav") {
        return 1.0;
    }
    return double(codecFrame(kind, rate) + undeclaredDelay(kind)) * 1000.0 / rate;
}

// What GetFileInfo tells of a file.
struct Probe {
    bool ok = false;
    std::uint32_t bitrate = 0;
    std::uint32_t freq = 0;
    std::uint32_t channels = 0;
    std::int64_t lengthMs = 0;
};

Probe probe(const QString& path) {
    Probe p;
    p.ok = GetFileInfo(path, p.bitrate, p.freq, p.channels, p.lengthMs);
    return p;
}

} // namespace

class TestFileInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void probesFixtures_data();
    void probesFixtures();
    void refusesWhatNoDecoderOpens_data();
    void refusesWhatNoDecoderOpens();
    void opensLocalFilesOnly_data();
    void opensLocalFilesOnly();
    void opensRegularFilesOnly_data();
    void opensRegularFilesOnly();
    void bitrateRule_data();
    void bitrateRule();
    void opensANameThatIsNotUtf8();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestFileInfo::initTestCase() {
    m_home = std::make_unique<TestHome>();
}

void TestFileInfo::probesFixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("prescan");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("chans");
    QTest::addColumn<double>("toleranceMs");

    // With prescan every kind has its exact length.
    for (const QString kind :
         {"cbr", "cbrnohdr", "vbr", "vbrnohdr", "ogg", "adts", "m4a", "m4b", "mp4", "wav"}) {
        for (int rate : {22050, 44100, 48000}) {
            for (int chans : {1, 2, 6}) {
                if (chans == 6 && isMp3(kind)) {
                    continue; // mp3 holds at most two channels
                }
                const QString name =
                    QString("tone_%1_%2_%3.%4").arg(kind).arg(rate).arg(chans).arg(extensionOf(kind));
                QTest::newRow(qPrintable("prescan " + name))
                    << name << true << rate << chans << codecFrameMs(kind, rate);
            }
        }
    }
    // Without it, the kinds whose headers state the length are exact as well.
    for (const QString kind : {"cbr", "vbr", "ogg", "m4a", "m4b", "mp4", "wav"}) {
        const QString name = QString("tone_%1_44100_2.%2").arg(kind, extensionOf(kind));
        QTest::newRow(qPrintable("plain " + name))
            << name << false << 44100 << 2 << codecFrameMs(kind, 44100);
    }
    // A chapter track running past the audio does not make the file longer.
    QTest::newRow("chapters.m4b") << "chapters.m4b" << false << 44100 << 2 << codecFrameMs("m4b", 44100);
}

void TestFileInfo::probesFixtures() {
    QFETCH(QString, file);
    QFETCH(bool, prescan);
    QFETCH(int, rate);
    QFETCH(int, chans);
    QFETCH(double, toleranceMs);

    PrescanEnabled = prescan;
    const Probe p = probe(fixture(file));
    QVERIFY(p.ok);
    QCOMPARE(p.freq, std::uint32_t(rate));
    QCOMPARE(p.channels, std::uint32_t(chans));
    QVERIFY2(std::fabs(double(p.lengthMs) - 3000.0) <= toleranceMs + 0.5,
             qPrintable(QString("%1 ms, allowed 3000 +- %2").arg(p.lengthMs).arg(toleranceMs)));

    // The average over the whole file, tags and headers included, by the rule.
    const qint64 bytes = QFileInfo(fixture(file)).size();
    const double average = double(bytes) * 8.0 / (double(p.lengthMs) / 1000.0);
    QVERIFY2(std::fabs(double(p.bitrate) - average) <= 1.0 + average * 0.0003,
             qPrintable(QString("%1 vs %2").arg(p.bitrate).arg(average)));
}

void TestFileInfo::refusesWhatNoDecoderOpens_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("prescan");
    QTest::newRow("empty file") << fixture("empty.mp3") << false;
    QTest::newRow("text with an audio extension") << fixture("text.mp3") << false;
    QTest::newRow("truncated mp3") << fixture("truncated.mp3") << false;
    QTest::newRow("truncated mp3, prescan") << fixture("truncated.mp3") << true;
    QTest::newRow("no such file") << fixture("does-not-exist.mp3") << false;
    QTest::newRow("a folder") << QStringLiteral(VELMORA_FIXTURE_DIR) << false;
}

void TestFileInfo::refusesWhatNoDecoderOpens() {
    QFETCH(QString, path);
    QFETCH(bool, prescan);
    PrescanEnabled = prescan;
    QVERIFY(!probe(path).ok);
}

void TestFileInfo::bitrateRule_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<quint32>("bitrate");
    QTest::newRow("480,000 bytes in 60 s: 64,000.5 rounds to even")
        << qint64(480000) << 60.0 << quint32(64000);
    QTest::newRow("73 bits/s: 73.5 rounds up to even") << qint64(73) << 8.0 << quint32(74);
    QTest::newRow("72 bits/s: 72.5 rounds down to even") << qint64(9) << 1.0 << quint32(72);
    QTest::newRow("no tie: 2666.67 + 0.5") << qint64(1000) << 3.0 << quint32(2667);
    QTest::newRow("a tiny file over a long time") << qint64(1) << 1000.0 << quint32(1);
}

void TestFileInfo::bitrateRule() {
    QFETCH(qint64, bytes);
    QFETCH(double, seconds);
    QFETCH(quint32, bitrate);
    QCOMPARE(BitrateOf(bytes, seconds), bitrate);
}

void TestFileInfo::opensLocalFilesOnly_data() {
    QTest::addColumn<QString>("path");
    const QString tone = fixture("tone_cbr_44100_2.mp3");
    // %1 is the port of a local listener that counts who comes.
    QTest::newRow("http address") << QStringLiteral("http://127.0.0.1:%1/tone.mp3");
    QTest::newRow("tcp address") << QStringLiteral("tcp://127.0.0.1:%1");
    QTest::newRow("concat of two files") << QStringLiteral("concat:") + tone + QStringLiteral("|") + tone;
    QTest::newRow("file address") << QStringLiteral("file:") + tone;
    QTest::newRow("relative name") << QStringLiteral("tone_cbr_44100_2.mp3");
    QTest::newRow("relative subfolder") << QStringLiteral("./tone_cbr_44100_2.mp3");
}

void TestFileInfo::opensLocalFilesOnly() {
    QFETCH(QString, path);
    // A listener on this machine only: a request that got out would show up as a connection here.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(listener >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    QVERIFY(::listen(listener, 4) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    path.replace(QStringLiteral("%1"), QString::number(ntohs(addr.sin_port)));

    // Relative names would be found here, where the fixtures are, if they were looked up at all.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(VELMORA_FIXTURE_DIR)));
    QElapsedTimer t;
    t.start();
    const Probe p = probe(path);
    const qint64 took = t.elapsed();
    QDir::setCurrent(before);

    const int visitor = ::accept(listener, nullptr, nullptr);
    const int acceptErrno = errno;
    if (visitor >= 0) {
        ::close(visitor);
    }
    ::close(listener);
    QVERIFY(!p.ok);
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QVERIFY2(visitor < 0 && (acceptErrno == EAGAIN || acceptErrno == EWOULDBLOCK), "a connection was made");
    // The same file by its full name opens.
    QVERIFY(probe(fixture("tone_cbr_44100_2.mp3")).ok);
}

void TestFileInfo::opensRegularFilesOnly_data() {
    QTest::addColumn<QString>("what"); // "fifo", "link to fifo", "link to tone", or a device's path
    QTest::addColumn<bool>("prescan");
    QTest::addColumn<bool>("opens");
    for (const bool prescan : {false, true}) {
        const char* how = prescan ? "prescan" : "plain";
        QTest::addRow("a FIFO, %s", how) << "fifo" << prescan << false;
        QTest::addRow("a link to a FIFO, %s", how) << "link to fifo" << prescan << false;
        QTest::addRow("a link to a recording, %s", how) << "link to tone" << prescan << true;
    }
    QTest::newRow("a device without end") << "/dev/zero" << false << false;
    QTest::newRow("an empty device") << "/dev/null" << false << false;
}

void TestFileInfo::opensRegularFilesOnly() {
    QFETCH(QString, what);
    QFETCH(bool, prescan);
    QFETCH(bool, opens);
    PrescanEnabled = prescan;
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.mp3");
    QVERIFY(MakeFifo(fifo));
    QString path = what;
    if (what == "fifo") {
        path = fifo;
    } else if (what.startsWith("link to ")) {
        path = dir.filePath("link.mp3");
        const QString target = what == "link to fifo" ? fifo : fixture("tone_cbr_44100_2.mp3");
        QVERIFY(QFile::link(target, path));
    }

    // No writer ever comes: opening the FIFO the usual way would wait for good.
    FifoWatchdog watchdog({fifo});
    const Probe p = probe(path);
    QVERIFY2(watchdog.Stop(), "the probe waited for a writer to the FIFO");
    QCOMPARE(p.ok, opens);
    if (opens) {
        QCOMPARE(p.freq, 44100u);
        QCOMPARE(p.bitrate, probe(fixture("tone_cbr_44100_2.mp3")).bitrate);
    }
}

QTEST_GUILESS_MAIN(TestFileInfo)
void TestFileInfo::opensANameThatIsNotUtf8() {
    // A chapter named in Latin-1 ("\xFC" for ü) is found by the folder search as a name with the stray
    // byte kept; the decoder must get the file's own bytes back.
    const QByteArray bytes = QFile::encodeName(m_home->root()) + "/02 Kapitel \xFC"
                                                                 "ber.mp3";
    QFile source(fixture(QStringLiteral("tone_cbr_44100_2.mp3")));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray audio = source.readAll();
    FILE* target = std::fopen(bytes.constData(), "wb");
    QVERIFY(target != nullptr);
    QCOMPARE(std::fwrite(audio.constData(), 1, static_cast<std::size_t>(audio.size()), target),
             static_cast<std::size_t>(audio.size()));
    std::fclose(target);
    std::uint32_t bitrate = 0, freq = 0, chans = 0;
    std::int64_t durationMs = 0;
    QVERIFY(GetFileInfo(DecodeFileName(bytes), bitrate, freq, chans, durationMs));
    QCOMPARE(freq, 44100u);
    QVERIFY(durationMs > 2900);
}

#include "tst_fileinfo.moc"
