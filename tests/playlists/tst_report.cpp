// The file report built from a list of paths, with a probe of our own that answers from a table (and the
// real one, where files turn out to be FIFOs).
#include "fifowatchdog.h"
#include "playback/uplayback.h"
#include "playlists/report.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// What the table probe reports for a known file. The defaults are 128 kbps, 44100 Hz, two channels
// and one minute, and tests override single fields with designated initializers.
struct Info {
    std::uint32_t bitrate = 128000;
    std::uint32_t freq = 44100;
    std::uint32_t chans = 2;
    std::int64_t lengthMs = 60000;
};

// A folder of empty files and what the probe says of each by file name; a file it does not know is one
// no decoder opens.
class Books {
public:
    // Creates the file and tells the probe what it holds.
    QString Add(const QString& name, const Info& info = {}) {
        // The file itself is empty; only the table decides how the probe answers for it.
        const QString path = File(name);
        m_info.insert(name, info);
        return path;
    }
    // A file that exists but that no decoder opens.
    QString AddUnrecognized(const QString& name) { return File(name); }
    // A path where nothing is.
    QString Missing(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString Folder() const { return m_dir.path(); }

    // The lambda captures this, so the Books object must outlive every use of the probe. Lookup is
    // by the text after the last slash, so full paths hit the entries stored by name.
    TReportProbe Probe() const {
        return [this](const QString& path, std::uint32_t& bitrate, std::uint32_t& freq, std::uint32_t& chans,
                      std::int64_t& lengthMs) {
            const auto it = m_info.constFind(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
            if (it == m_info.constEnd()) {
                // Returning false stands for a file that no decoder opens.
                return false;
            }
            bitrate = it->bitrate;
            freq = it->freq;
            chans = it->chans;
            lengthMs = it->lengthMs;
            return true;
        };
    }

private:
    // Always creates an empty file. qFatal aborts the whole run, because this helper returns a
    // path and cannot report a test failure.
    QString File(const QString& name) {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot create %s", qPrintable(path));
        }
        return path;
    }

    // The temporary folder and its files go away with the Books object.
    QTemporaryDir m_dir;
    QHash<QString, Info> m_info;
};

// From exampleWithDefaults, the defaults number the files and print their durations. This turns
// the duration off, leaving numbers and names.
TReportOptions NoDetails() {
    TReportOptions o;
    o.PrintDuration = false;
    return o;
}

QStringList Build(const TReportOptions& options, const QString& name, const QStringList& paths,
                  const TReportProbe& probe, int workers = 1) {
    // A stale line is seeded so every test also checks that BuildReport replaces the list rather
    // than appending to it.
    QStringList lines{QStringLiteral("left over from before")};
    BuildReport(options, lines, name, paths, probe, workers);
    return lines;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void digitsAndPadding_data();
    void digitsAndPadding();
    void exampleWithDefaults();
    void numbering_data();
    void numbering();
    void eachDetail_data();
    void eachDetail();
    void roundingOfDetails_data();
    void roundingOfDetails();
    void missingAndUnrecognized_data();
    void missingAndUnrecognized();
    void emptyList_data();
    void emptyList();
    void parallelGivesTheSameText();
    void probeFailurePassesToTheCaller_data();
    void probeFailurePassesToTheCaller();
    void fifosNeverHoldTheReport_data();
    void fifosNeverHoldTheReport();
};

// DigitCount(0) is 1. A width narrower than the number never truncates it, as 100 at width 2
// shows.
void TestReport::digitsAndPadding_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padded");
    QTest::newRow("0") << 0 << 1 << 1 << "0";
    QTest::newRow("7 to 3") << 7 << 1 << 3 << "007";
    QTest::newRow("9") << 9 << 1 << 2 << "09";
    QTest::newRow("10") << 10 << 2 << 3 << "010";
    QTest::newRow("99") << 99 << 2 << 2 << "99";
    QTest::newRow("100 wider than its width") << 100 << 3 << 2 << "100";
    QTest::newRow("123456") << 123456 << 6 << 8 << "00123456";
}

void TestReport::digitsAndPadding() {
    QFETCH(int, number);
    QFETCH(int, digits);
    QFETCH(int, width);
    QFETCH(QString, padded);
    QCOMPARE(DigitCount(number), digits);
    QCOMPARE(FormatZeroPadded(number, width), padded);
}

// 3723000 ms shows as 1:02:03, while 3599000 ms stays under an hour and shows as 59:59 with no
// hour field. The total, 7322 s, is 2:02:02. By default only file names are shown.
void TestReport::exampleWithDefaults() {
    Books books;
    const QStringList paths{books.Add("01.mp3", {.lengthMs = 3723000}),
                            books.Add("02.mp3", {.lengthMs = 3599000}), books.Missing("03.mp3")};
    const QStringList expected{"Book",
                               "1. 01.mp3 (1:02:03)",
                               "2. 02.mp3 (59:59)",
                               "",
                               "Overall duration: 2:02:02",
                               "",
                               "These files were not found:",
                               "03.mp3"};
    QCOMPARE(Build(TReportOptions{}, "Book", paths, books.Probe()), expected);
}

// The zero-padding width follows the count of listed files: 10 files pad 1 to "01", 100 pad it to
// "001".
void TestReport::numbering_data() {
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("numerate");
    QTest::addColumn<bool>("zeros");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("9 with zeros") << 9 << true << true << "1. f1.mp3"
                                  << "9. f9.mp3";
    QTest::newRow("10 with zeros") << 10 << true << true << "01. f1.mp3"
                                   << "10. f10.mp3";
    QTest::newRow("100 with zeros") << 100 << true << true << "001. f1.mp3"
                                    << "100. f100.mp3";
    QTest::newRow("100 without zeros") << 100 << true << false << "1. f1.mp3"
                                       << "100. f100.mp3";
    QTest::newRow("10 not numbered") << 10 << false << false << "f1.mp3"
                                     << "f10.mp3";
    QTest::newRow("zeros without numbering") << 10 << false << true << "f1.mp3"
                                             << "f10.mp3";
}

void TestReport::numbering() {
    QFETCH(int, listed);
    QFETCH(bool, numerate);
    QFETCH(bool, zeros);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // A missing and an undecodable file after every third listed one: they take no number, leave no
    // gap and do not widen the numbers.
    Books books;
    QStringList paths;
    // Every third file is followed by a missing one and an undecodable one.
    for (int i = 1; i <= listed; ++i) {
        paths << books.Add(QStringLiteral("f%1.mp3").arg(i));
        if (i % 3 == 0) {
            paths << books.Missing(QStringLiteral("gone%1.mp3").arg(i))
                  << books.AddUnrecognized(QStringLiteral("bad%1.mp3").arg(i));
        }
    }
    TReportOptions options = NoDetails();
    options.Numerate = numerate;
    options.AddLeadingZeros = zeros;
    const QStringList lines = Build(options, "Book", paths, books.Probe());

    QCOMPARE(lines.value(1), first);
    QCOMPARE(lines.value(listed), last);
    for (int n = 1; n <= listed; ++n) {
        QVERIFY2(lines.value(n).endsWith(QStringLiteral(" f%1.mp3").arg(n)) ||
                     lines.value(n) == QStringLiteral("f%1.mp3").arg(n),
                 qPrintable(lines.value(n)));
    }
    // NoDetails prints no overall duration, so the blank line and the not-found heading follow the
    // list directly.
    QCOMPARE(lines.value(listed + 1), QString());
    QCOMPARE(lines.value(listed + 2), "These files were not found:");
}

// Details go in one pair of parentheses, comma separated, always in the order duration, bitrate,
// frequency, channels. 128000 bps shows as 128 kbps, and two channels as Stereo.
void TestReport::eachDetail_data() {
    QTest::addColumn<bool>("duration");
    QTest::addColumn<bool>("bitrate");
    QTest::addColumn<bool>("frequency");
    QTest::addColumn<bool>("channels");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << false << false << false << false << "1. 01.mp3";
    QTest::newRow("duration") << true << false << false << false << "1. 01.mp3 (1:02:03)";
    QTest::newRow("bitrate") << false << true << false << false << "1. 01.mp3 (128 kbps)";
    QTest::newRow("frequency") << false << false << true << false << "1. 01.mp3 (44100 Hz)";
    QTest::newRow("channels") << false << false << false << true << "1. 01.mp3 (Stereo)";
    QTest::newRow("duration, channels") << true << false << false << true << "1. 01.mp3 (1:02:03, Stereo)";
    QTest::newRow("bitrate, frequency") << false << true << true << false << "1. 01.mp3 (128 kbps, 44100 Hz)";
    QTest::newRow("all") << true << true << true << true << "1. 01.mp3 (1:02:03, 128 kbps, 44100 Hz, Stereo)";
}

void TestReport::eachDetail() {
    QFETCH(bool, duration);
    QFETCH(bool, bitrate);
    QFETCH(bool, frequency);
    QFETCH(bool, channels);
    QFETCH(QString, line);

    Books books;
    const QStringList paths{books.Add("01.mp3", {.lengthMs = 3723000})};
    TReportOptions options;
    options.PrintDuration = duration;
    options.PrintBitrate = bitrate;
    options.PrintFrequency = frequency;
    options.PrintChannels = channels;
    QStringList expected{"Book", line};
    // The overall duration block appears only when durations are printed.
    if (duration) {
        expected << ""
                 << "Overall duration: 1:02:03";
    }
    QCOMPARE(Build(options, "Book", paths, books.Probe()), expected);
}

// Kilobits and seconds both round half to even: 127.5 and 128.5 kbps give 128, while 128.501 gives
// 129. 2.5 s gives 2 and 3.5 s gives 4. 59.9 s rounds to 60 before the split into minutes, so it
// shows as 1:00. Six and eight channels show as 5.1 and 7.1.
void TestReport::roundingOfDetails_data() {
    QTest::addColumn<int>("chans");
    QTest::addColumn<quint32>("bitrate");
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<QString>("details");
    QTest::newRow("mono") << 1 << 64000u << qint64(1000) << "(0:01, 64 kbps, Mono)";
    QTest::newRow("4 channels") << 4 << 64000u << qint64(1000) << "(0:01, 64 kbps, 4 channels)";
    QTest::newRow("6 channels") << 6 << 64000u << qint64(1000) << "(0:01, 64 kbps, 5.1 channels)";
    QTest::newRow("8 channels") << 8 << 64000u << qint64(1000) << "(0:01, 64 kbps, 7.1 channels)";
    QTest::newRow("127.5 kbps goes up to even") << 2 << 127500u << qint64(1000) << "(0:01, 128 kbps, Stereo)";
    QTest::newRow("128.5 kbps goes down to even")
        << 2 << 128500u << qint64(1000) << "(0:01, 128 kbps, Stereo)";
    QTest::newRow("128.501 kbps") << 2 << 128501u << qint64(1000) << "(0:01, 129 kbps, Stereo)";
    QTest::newRow("2.5 s goes down to even") << 2 << 64000u << qint64(2500) << "(0:02, 64 kbps, Stereo)";
    QTest::newRow("3.5 s goes up to even") << 2 << 64000u << qint64(3500) << "(0:04, 64 kbps, Stereo)";
    QTest::newRow("59.9 s") << 2 << 64000u << qint64(59900) << "(1:00, 64 kbps, Stereo)";
}

// Duration stays on from the defaults and frequency stays off, so details hold duration, bitrate
// and channels.
void TestReport::roundingOfDetails() {
    QFETCH(int, chans);
    QFETCH(quint32, bitrate);
    QFETCH(qint64, lengthMs);
    QFETCH(QString, details);

    Books books;
    // The designated initializers skip freq but keep the order in which Info declares its fields,
    // as C++ requires.
    const QStringList paths{
        books.Add("a.ogg", {.bitrate = bitrate, .chans = std::uint32_t(chans), .lengthMs = lengthMs})};
    TReportOptions options;
    options.PrintBitrate = true;
    options.PrintChannels = true;
    const QStringList lines = Build(options, "Book", paths, books.Probe());
    QCOMPARE(lines.value(1), "1. a.ogg " + details);
}

void TestReport::missingAndUnrecognized_data() {
    QTest::addColumn<bool>("filenamesOnly");
    QTest::newRow("file names") << true;
    QTest::newRow("full paths") << false;
}

void TestReport::missingAndUnrecognized() {
    QFETCH(bool, filenamesOnly);

    Books books;
    // A folder counts among the files not found. Both lists keep the input order.
    const QStringList paths{books.Missing("gone1.mp3"),
                            books.Add("01.mp3", {.lengthMs = 1400}),
                            books.AddUnrecognized("x.mp3"),
                            books.Folder(),
                            books.Add("02.mp3", {.lengthMs = 1400}),
                            books.AddUnrecognized("y.wav"),
                            books.Missing("gone2.mp3")};
    TReportOptions options;
    options.FilenamesOnly = filenamesOnly;
    // Mirrors FilenamesOnly: the text after the last slash, or the whole path.
    const auto shown = [&](const QString& path) {
        return filenamesOnly ? path.mid(path.lastIndexOf(QLatin1Char('/')) + 1) : path;
    };
    // The sum covers only the two playable files: 2.8 s rounds to 3.
    const QStringList expected{"Untitled",
                               "1. " + shown(paths[1]) + " (0:01)",
                               "2. " + shown(paths[4]) + " (0:01)",
                               "",
                               "Overall duration: 0:03",
                               "",
                               "These files were not found:",
                               shown(paths[0]),
                               shown(paths[3]),
                               shown(paths[6]),
                               "",
                               "These files were not recognized as supported:",
                               shown(paths[2]),
                               shown(paths[5])};
    QCOMPARE(Build(options, "Untitled", paths, books.Probe()), expected);
}

void TestReport::emptyList_data() {
    QTest::addColumn<bool>("duration");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("with duration") << true << QStringList{"Untitled", "", "Overall duration: 0:00"};
    QTest::newRow("without") << false << QStringList{"Untitled"};
}

void TestReport::emptyList() {
    QFETCH(bool, duration);
    QFETCH(QStringList, expected);
    TReportOptions options;
    options.PrintDuration = duration;
    // Counts probe calls. The probe would report success if it were ever called, which the test
    // forbids.
    int probed = 0;
    const TReportProbe probe = [&](const QString&, std::uint32_t&, std::uint32_t&, std::uint32_t&,
                                   std::int64_t&) { return ++probed > 0; };
    // Zero workers with an empty list must still produce the header block.
    QCOMPARE(Build(options, "Untitled", {}, probe, 0), expected);
    QCOMPARE(probed, 0);
}

void TestReport::parallelGivesTheSameText() {
    // Many files of every outcome, and a probe that takes a different time per file, so that the workers
    // finish out of order.
    Books books;
    QStringList paths;
    for (int i = 0; i < 600; ++i) {
        // Four-digit names, so the 600 names sort in the same order as their numbers.
        const QString name = QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        // 86 paths are missing and 47 are undecodable (38 is one of the 8 that match both rules
        // and counts as missing). That leaves 467 listed, three digits wide, hence the "001. "
        // check.
        if (i % 7 == 3) {
            paths << books.Missing(name);
        } else if (i % 11 == 5) {
            paths << books.AddUnrecognized(name);
        } else {
            paths << books.Add(name, {.bitrate = std::uint32_t(32000 + i * 250),
                                      .freq = i % 2 ? 44100u : 22050u,
                                      .chans = std::uint32_t(1 + i % 8),
                                      .lengthMs = 1000 + i * 7919});
        }
    }
    const TReportProbe inner = books.Probe();
    QMutex mutex;
    QSet<std::thread::id> threads;
    // Records each calling thread under the mutex, then sleeps 0 to 800 µs depending on the path,
    // so parallel workers finish out of order.
    const TReportProbe slow = [&](const QString& path, std::uint32_t& b, std::uint32_t& f, std::uint32_t& c,
                                  std::int64_t& l) {
        {
            QMutexLocker lock(&mutex);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds((qHash(path) % 5) * 200));
        return inner(path, b, f, c, l);
    };
    TReportOptions options;
    options.AddLeadingZeros = true;
    options.PrintBitrate = options.PrintFrequency = options.PrintChannels = true;

    const QStringList sequential = Build(options, "Book", paths, slow, 1);
    // With one worker every file is probed on one thread.
    QCOMPARE(threads.size(), 1);
    threads.clear();
    const QStringList parallel = Build(options, "Book", paths, slow, 6);
    // With six workers more than one thread must take part.
    QVERIFY2(threads.size() > 1, "the files were probed on one thread");
    QCOMPARE(parallel, sequential);
    QCOMPARE(sequential.value(1).left(5), "001. ");
    QVERIFY(sequential.contains("These files were not found:"));
    // 599 leaves 4 when divided by 7 and 5 when divided by 11, so it is an undecodable file and
    // the report's last line.
    QCOMPARE(sequential.constLast(), "0599.mp3"); // the last undecodable file
}

void TestReport::probeFailurePassesToTheCaller_data() {
    QTest::addColumn<int>("workers");
    QTest::newRow("one after another") << 1;
    QTest::newRow("in parallel") << 4;
}

void TestReport::probeFailurePassesToTheCaller() {
    QFETCH(int, workers);
    Books books;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths << books.Add(QStringLiteral("%1.mp3").arg(i));
    }
    const TReportProbe inner = books.Probe();
    const TReportProbe failing = [&](const QString& path, std::uint32_t& b, std::uint32_t& f,
                                     std::uint32_t& c, std::int64_t& l) {
        // Two entries throw. The test accepts only the message for 17, the earlier one in list
        // order, even when workers run in parallel.
        for (const int bad : {17, 31}) {
            if (path == paths[bad]) {
                throw std::runtime_error(QStringLiteral("cannot read %1").arg(bad).toStdString());
            }
        }
        return inner(path, b, f, c, l);
    };
    QStringList lines;
    try {
        BuildReport(TReportOptions{}, lines, "Book", paths, failing, workers);
        // Reached only if BuildReport returned normally; lines is not checked after a failure.
        QFAIL("no failure reached the caller");
    } catch (const std::runtime_error& failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), "cannot read 17");
    }
}

void TestReport::fifosNeverHoldTheReport_data() {
    QTest::addColumn<int>("workers");
    QTest::newRow("one after another") << 1;
    QTest::newRow("in parallel") << 4;
}

void TestReport::fifosNeverHoldTheReport() {
    // The real probe over a recording, a FIFO, and a file that becomes a FIFO after the report has looked
    // at it: the probe itself swaps it just before it opens the file. No writer ever comes to either.
    QFETCH(int, workers);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.mp3");
    const QString swapped = dir.filePath("swapped.mp3");
    // A spare FIFO is made ahead of time. Renaming it over swapped.mp3 replaces that file, and it
    // can succeed only once because the spare is gone afterwards.
    const QString spareFifo = dir.filePath(".spare");
    QVERIFY(MakeFifo(fifo));
    QVERIFY(MakeFifo(spareFifo));
    // VELMORA_FIXTURE_DIR must be defined at build time as the folder holding the recording.
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_FIXTURE_DIR "/tone_cbr_44100_2.mp3"), swapped));
    const QStringList paths{QStringLiteral(VELMORA_FIXTURE_DIR "/tone_cbr_44100_2.mp3"), fifo, swapped};

    std::atomic<int> swaps{0};
    const TReportProbe probe = [&](const QString& path, std::uint32_t& b, std::uint32_t& f, std::uint32_t& c,
                                   std::int64_t& l) {
        if (path == swapped && std::rename(QFile::encodeName(spareFifo).constData(),
                                           QFile::encodeName(swapped).constData()) == 0) {
            ++swaps;
        }
        // The real GetFileInfo probe, which meets the FIFO only at the moment it opens the file.
        return GetFileInfo(path, b, f, c, l);
    };
    // Watches both paths that are FIFOs while the report runs, the swapped one included.
    FifoWatchdog watchdog({fifo, swapped});
    const QStringList lines = Build(NoDetails(), "Book", paths, probe, workers);
    QVERIFY2(watchdog.Stop(), "the report waited for a writer to a FIFO");
    // Exactly one swap shows the swapped path was probed, and probed once.
    QCOMPARE(swaps.load(), 1);
    // The FIFO is reported as not found. The swapped file, a FIFO when probed, is listed as not
    // recognized. The recording is listed without details because NoDetails turns durations off.
    const QStringList expected{"Book",
                               "1. tone_cbr_44100_2.mp3",
                               "",
                               "These files were not found:",
                               "fifo.mp3",
                               "",
                               "These files were not recognized as supported:",
                               "swapped.mp3"};
    QCOMPARE(lines, expected);
}

// Supplies main with a QCoreApplication; the moc include serves the Q_OBJECT class in this file.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
