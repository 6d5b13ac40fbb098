// The decoder over every generated fixture: what it reports, where its seeks land, and how it copes
// with files that are not audio or are damaged.
#include "playback/engine/decoder.h"
#include "playback/engine/seek_index.h"
#include "playbacktest.h"
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using velmora::audio::Decoder;
using namespace velmora::test;

namespace {

std::unique_ptr<Decoder> openFile(const QString& path, bool prescan) {
    return Decoder::open(path.toStdString(), prescan);
}

// Everything the decoder gives from where it stands to the end, interleaved.
std::vector<float> readToEnd(Decoder& d, std::int64_t chunk = 4096) {
    std::vector<float> all;
    std::vector<float> buf(std::size_t(chunk) * std::size_t(d.outputChannels()));
    for (;;) {
        const std::int64_t n = d.read(buf.data(), chunk);
        if (n <= 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + n * d.outputChannels());
    }
    return all;
}

std::vector<float> readSome(Decoder& d, std::int64_t frames) {
    std::vector<float> buf(std::size_t(frames) * std::size_t(d.outputChannels()));
    const std::int64_t n = d.read(buf.data(), frames);
    buf.resize(std::size_t(std::max<std::int64_t>(n, 0)) * std::size_t(d.outputChannels()));
    return buf;
}

// What a fixture's name tells: tone_<kind>_<rate>_<channels>.<ext>, plus the two extras.
struct Fixture {
    QString kind;
    int rate = 0;
    int channels = 0;
    double seconds = 3.0;
};

Fixture describe(const QString& fileName) {
    if (fileName == "chapters.m4b")
        return {"m4b", 44100, 2, 3.0};
    static const QRegularExpression re("^tone_([a-z0-9]+)_(\\d+)_(\\d+)\\.");
    const auto m = re.match(fileName);
    Fixture f{m.captured(1), m.captured(2).toInt(), m.captured(3).toInt(), 3.0};
    if (f.kind == "long")
        f.seconds = 20.0;
    return f;
}

// The file states its exact length (header, granule position, edit list, data size).
bool statesExactLength(const QString& kind) {
    return kind == "wav" || kind == "cbr" || kind == "vbr" || kind == "long" || kind == "ogg" ||
           kind == "m4a" || kind == "m4b" || kind == "mp4";
}

const QStringList kKinds = {"wav", "cbr", "cbrnohdr", "vbr", "vbrnohdr", "ogg", "adts", "m4a", "m4b", "mp4"};

// A few files of every kind: the common case, a low rate in mono, and 6 channels mixed down (mp3
// holds at most two).
QStringList variantsOf(const QString& kind) {
    const QString ext = extensionOf(kind);
    return {QString("tone_%1_44100_2.%2").arg(kind, ext), QString("tone_%1_22050_1.%2").arg(kind, ext),
            QString("tone_%1_48000_%2.%3").arg(kind, isMp3(kind) ? "2" : "6", ext)};
}

// The first frame at or after `from` where any channel reaches `threshold`: where a burst begins.
std::int64_t onsetAfter(const std::vector<float>& s, int ch, std::int64_t from, float threshold) {
    const std::int64_t frames = std::int64_t(s.size()) / ch;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < frames; ++i) {
        for (int c = 0; c < ch; ++c) {
            if (std::fabs(s[std::size_t(i * ch + c)]) >= threshold)
                return i;
        }
    }
    return -1;
}

// Half the loudest sample: the bursts reach it within a quarter period of their start, the quiet
// tone between them never does, whatever a down-mix did to the level.
float burstThreshold(const std::vector<float>& s) {
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    return peak / 2;
}

// Where the burst that starts at `seconds` crosses the threshold: a 440 Hz sine from phase 0 reaches
// half its peak after 1/12 of a period.
std::int64_t expectedOnset(double seconds, int rate, int delay) {
    return std::llround(seconds * rate + rate / (12.0 * 440.0)) + delay;
}

// RMS difference between `got` and `ref` taken `lag` frames later than `at`.
double rmsDiff(const std::vector<float>& got, const std::vector<float>& ref, int ch, std::int64_t at,
               int lag) {
    const std::int64_t frames = std::int64_t(got.size()) / ch;
    const std::int64_t refFrames = std::int64_t(ref.size()) / ch;
    double sum = 0;
    std::int64_t n = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const std::int64_t r = at + i + lag;
        if (r < 0 || r >= refFrames)
            continue;
        for (int c = 0; c < ch; ++c) {
            const double d = got[std::size_t(i * ch + c)] - ref[std::size_t(r * ch + c)];
            sum += d * d;
        }
        ++n;
    }
    return n > 0 ? std::sqrt(sum / double(n * ch)) : 0.0;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A 1x1 PNG: FFmpeg opens it as a picture without sound.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// The two rows of a value for the columns (value, prescan): "name" without a prescan, "name prescan"
// with one.
void addRows(const QString& name, const QString& value) {
    QTest::newRow(qPrintable(name)) << value << false;
    QTest::newRow(qPrintable(name + " prescan")) << value << true;
}

// The rows of a test with the prescan as its only column.
void addPrescanRows() {
    QTest::addColumn<bool>("prescan");
    QTest::newRow("no prescan") << false;
    QTest::newRow("prescan") << true;
}

} // namespace

class TestDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void probesEveryFixture_data();
    void probesEveryFixture();
    void decodesEveryCodec_data();
    void decodesEveryCodec();
    void refusesWhatIsNotAudio_data();
    void refusesWhatIsNotAudio();
    void seeksToTheBurst_data();
    void seeksToTheBurst();
    void seeksSampleExact_data();
    void seeksSampleExact();
    void farSeeksInALongFile_data();
    void farSeeksInALongFile();
    void seekIndexStaysSmall_data();
    void seekIndexStaysSmall();
    void seeksAtTheEdges_data();
    void seeksAtTheEdges();
    void readSizesDoNotMatter_data();
    void readSizesDoNotMatter();
    void prescanChangesNoSample_data();
    void prescanChangesNoSample();
    void copesWithDamage_data();
    void copesWithDamage();
    void ignoresCoverArt_data();
    void ignoresCoverArt();
    void opensNonAsciiPaths();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestDecoder::initTestCase() {
    m_home = std::make_unique<TestHome>();
    QVERIFY2(QFileInfo::exists(fixture("tone_wav_44100_2.wav")), "fixtures not generated");
}

void TestDecoder::probesEveryFixture_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("prescan");
    const QStringList files =
        QDir(VELMORA_FIXTURE_DIR).entryList({"tone_*", "chapters.m4b"}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 80);
    for (const QString& f : files) {
        addRows(f, f);
    }
}

void TestDecoder::probesEveryFixture() {
    QFETCH(QString, file);
    QFETCH(bool, prescan);
    const Fixture f = describe(file);
    auto d = openFile(fixture(file), prescan);
    QVERIFY(d);
    QCOMPARE(d->sampleRate(), f.rate);
    QCOMPARE(d->channels(), f.channels);
    QCOMPARE(d->outputChannels(), std::min(f.channels, 2));
    QCOMPARE(d->fileSize(), QFileInfo(fixture(file)).size());
    QCOMPARE(d->position(), std::int64_t(0));

    const std::int64_t stated = d->lengthFrames();
    const std::vector<float> all = readToEnd(*d);
    const std::int64_t decoded = std::int64_t(all.size()) / d->outputChannels();
    const int frame = codecFrame(f.kind, f.rate);

    // All of the recording comes out, and no more than a frame of the encoder's padding with it.
    const std::int64_t truth = std::llround(f.seconds * f.rate) + undeclaredDelay(f.kind);
    QVERIFY2(std::abs(decoded - truth) <= frame,
             qPrintable(QString("decoded %1, encoded %2").arg(decoded).arg(truth)));
    if (statesExactLength(f.kind))
        QCOMPARE(decoded, truth); // an m4b's chapter track running on to 109.5 s changes nothing

    // The length told before decoding: exact with a prescan or where the file states it, within a
    // frame for a constant bitrate, an estimate otherwise.
    if (prescan || statesExactLength(f.kind))
        QCOMPARE(stated, decoded);
    else if (f.kind == "cbrnohdr")
        QVERIFY2(std::abs(stated - decoded) <= frame, qPrintable(QString::number(stated)));
    else
        QVERIFY(stated > 0);

    // Once the end is reached the length is what decoded.
    QCOMPARE(d->lengthFrames(), decoded);
    QCOMPARE(d->position(), decoded);
    float out[64];
    QCOMPARE(d->read(out, 16), std::int64_t(0));
    QCOMPARE(d->position(), decoded);
}

void TestDecoder::decodesEveryCodec_data() {
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(VELMORA_FIXTURE_DIR).entryList({"codec_*"}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 15);
    for (const QString& f : files) {
        QTest::newRow(qPrintable(f)) << f;
    }
}

// The codecs beyond the kinds above that the supported containers carry: each decodes the whole tone,
// its bursts a second apart where they were recorded, behind at most a codec's delay.
void TestDecoder::decodesEveryCodec() {
    QFETCH(QString, file);
    auto d = openFile(fixture(file), false);
    QVERIFY(d);
    const int rate = d->sampleRate();
    QVERIFY(rate == 44100 || rate == 48000);
    QCOMPARE(d->channels(), 2);
    const std::vector<float> all = readToEnd(*d);
    const std::int64_t decoded = std::int64_t(all.size()) / 2;
    const std::int64_t slack = std::llround(0.04 * rate); // an AC-3 frame and an encoder's delay
    QVERIFY2(std::abs(decoded - 3 * rate) <= slack, qPrintable(QString("decoded %1").arg(decoded)));

    const float threshold = burstThreshold(all);
    std::int64_t previous = -1;
    for (int b = 0; b < 3; ++b) {
        const std::int64_t onset = onsetAfter(all, 2, std::llround((b + 0.3) * rate), threshold);
        const std::int64_t late = onset - expectedOnset(b + 0.5, rate, 0);
        QVERIFY2(late >= -4 && late <= slack,
                 qPrintable(QString("burst %1 %2 frames late").arg(b).arg(late)));
        if (previous >= 0) {
            QVERIFY2(std::abs(onset - previous - rate) <= 4,
                     qPrintable(QString("burst %1 at %2").arg(b).arg(onset)));
        }
        previous = onset;
    }
}

void TestDecoder::refusesWhatIsNotAudio_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("prescan");
    // A picture with an audio file's name.
    const QString image = m_home->root() + "/cover.mp3";
    QVERIFY(writeBytes(image, kPng));
    const QList<std::pair<const char*, QString>> rows = {
        {"empty file", fixture("empty.mp3")},
        {"text file", fixture("text.mp3")},
        {"cut before the first frame", fixture("truncated.mp3")},
        {"picture without sound", image},
        {"missing file", m_home->root() + "/nothing here.mp3"},
        {"folder", QStringLiteral(VELMORA_FIXTURE_DIR)},
    };
    for (const auto& [name, path] : rows) {
        addRows(QString::fromLatin1(name), path);
    }
}

void TestDecoder::refusesWhatIsNotAudio() {
    QFETCH(QString, path);
    QFETCH(bool, prescan);
    // Nothing may be left open or allocated behind the refusal: LeakSanitizer checks at exit.
    QVERIFY(!openFile(path, prescan));
}

void TestDecoder::seeksToTheBurst_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("prescan");
    for (const QString& kind : kKinds) {
        for (const QString& f : variantsOf(kind)) {
            addRows(f, f);
        }
    }
}

void TestDecoder::seeksToTheBurst() {
    QFETCH(QString, file);
    QFETCH(bool, prescan);
    const Fixture f = describe(file);
    auto ref = openFile(fixture(file), prescan);
    QVERIFY(ref);
    const int ch = ref->outputChannels();
    const std::vector<float> all = readToEnd(*ref);
    const float threshold = burstThreshold(all);
    const int delay = undeclaredDelay(f.kind);
    // A quarter of a millisecond: the low-bitrate 6-channel AAC smears its onsets that much.
    const int tolerance = std::max(4, f.rate / 4000);
    std::int64_t burstAt[3];
    for (int b = 0; b < 3; ++b) {
        burstAt[b] = onsetAfter(all, ch, std::llround((b + 0.3) * f.rate), threshold);
        // Position 0 is the first audible sample: an mp3's 25 ms of encoder delay (LAME header) and
        // an mp4's priming frame are not counted.
        const std::int64_t expected = expectedOnset(b + 0.5, f.rate, delay);
        QVERIFY2(std::abs(burstAt[b] - expected) <= tolerance,
                 qPrintable(QString("burst %1 at %2, expected %3").arg(b).arg(burstAt[b]).arg(expected)));
    }

    auto d = openFile(fixture(file), prescan);
    QVERIFY(d);
    // Forward, backward, forward again, then a short step that is decoded through.
    struct Step {
        double seekTo;
        int burst;
    };
    const Step steps[] = {{1.45, 1}, {0.45, 0}, {2.45, 2}, {1.2, -1}, {1.47, 1}};
    for (const Step& s : steps) {
        const std::int64_t target = std::llround(s.seekTo * f.rate);
        QVERIFY(d->seek(target));
        QCOMPARE(d->position(), target);
        const std::int64_t want = std::llround(0.2 * f.rate); // the burst, also behind an encoder's delay
        const std::vector<float> got = readSome(*d, want);
        QCOMPARE(std::int64_t(got.size()) / ch, want);
        QCOMPARE(d->position(), target + want);
        if (s.burst < 0)
            continue;
        const std::int64_t onset = onsetAfter(got, ch, 0, threshold);
        QVERIFY2(std::abs(target + onset - burstAt[s.burst]) <= 2,
                 qPrintable(QString("seek to %1: burst at %2, reading in order at %3")
                                .arg(target)
                                .arg(target + onset)
                                .arg(burstAt[s.burst])));
    }
}

void TestDecoder::seeksSampleExact_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("prescan");
    for (const QString& kind : kKinds) {
        for (const QString& f : variantsOf(kind)) {
            addRows(f, f);
        }
    }
    QTest::newRow("chapters.m4b") << "chapters.m4b" << false;
}

void TestDecoder::seeksSampleExact() {
    QFETCH(QString, file);
    QFETCH(bool, prescan);
    auto d = openFile(fixture(file), prescan);
    QVERIFY(d);
    const int ch = d->outputChannels();
    const std::vector<float> ref = readToEnd(*d);
    const std::int64_t total = std::int64_t(ref.size()) / ch;

    std::mt19937 rng(20261214);
    std::vector<std::int64_t> targets = {0, 1, total / 2, total - 1, total - 700, 577, 4097};
    for (int i = 0; i < 24; ++i)
        targets.push_back(std::int64_t(rng() % std::uint32_t(total)));
    for (const std::int64_t t : targets) {
        QVERIFY(d->seek(t));
        QCOMPARE(d->position(), t);
        const std::int64_t want = std::min<std::int64_t>(1024, total - t);
        const std::vector<float> got = readSome(*d, want);
        QCOMPARE(std::int64_t(got.size()) / ch, want);
        QCOMPARE(d->position(), t + want);
        // What follows a seek is what reading in order gave at that place (decoders restarted from
        // a packet further back settle to within a hair of it), and not the same a sample off.
        const double at = rmsDiff(got, ref, ch, t, 0);
        QVERIFY2(at <= 0.002, qPrintable(QString("seek to %1: rms difference %2").arg(t).arg(at)));
        if (want >= 256 && rms(got) > 0.02) {
            for (int lag : {-2, -1, 1, 2}) {
                QVERIFY2(rmsDiff(got, ref, ch, t, lag) > at,
                         qPrintable(QString("seek to %1 matches %2 samples off").arg(t).arg(lag)));
            }
        }
    }
}

void TestDecoder::farSeeksInALongFile_data() {
    QTest::addColumn<bool>("prescan");
    QTest::addColumn<bool>("background");
    QTest::newRow("no prescan") << false << false;
    QTest::newRow("prescan") << true << false;
    QTest::newRow("indexed in the background") << false << true;
}

void TestDecoder::farSeeksInALongFile() {
    QFETCH(bool, prescan);
    QFETCH(bool, background);
    const QString path = fixture("tone_long_44100_1.mp3");
    auto ref = openFile(path, prescan);
    QVERIFY(ref);
    const std::vector<float> all = readToEnd(*ref);
    const float threshold = burstThreshold(all);

    auto d = openFile(path, prescan);
    QVERIFY(d);
    if (background) {
        d->indexInBackground(); // the first far seek takes over what it built
    }
    QCOMPARE(d->lengthFrames(), std::int64_t(20 * 44100));
    // Far ahead first, before anything past the start has been read, then back and forth.
    for (const int second : {18, 2, 11, 19, 0, 7, 16}) {
        const std::int64_t target = std::llround((second + 0.45) * 44100);
        QVERIFY(d->seek(target));
        QCOMPARE(d->position(), target);
        const std::vector<float> got = readSome(*d, 4410);
        QCOMPARE(got.size(), std::size_t(4410));
        const std::int64_t onset = target + onsetAfter(got, 1, 0, threshold);
        const std::int64_t inOrder = onsetAfter(all, 1, target, threshold);
        QCOMPARE(onset, inOrder);
        QVERIFY2(std::abs(onset - expectedOnset(second + 0.5, 44100, 0)) <= 4,
                 qPrintable(QString::number(onset)));
        QVERIFY(rmsDiff(got, all, 1, target, 0) <= 0.002);
    }
    QCOMPARE(d->lengthFrames(), std::int64_t(20 * 44100));
}

void TestDecoder::seekIndexStaysSmall_data() {
    QTest::addColumn<int>("rereads");
    QTest::newRow("read once") << 0;
    QTest::newRow("stretches read again after seeks") << 3;
}

// An hour of 26 ms packets read in order, and parts of it read again after seeks: a point per half
// second and no more, however often a stretch is read.
void TestDecoder::seekIndexStaysSmall() {
    QFETCH(int, rereads);
    constexpr std::int64_t kPacket = 1152; // in a time base of 1/44100
    constexpr std::int64_t kHalfSecond = 22050;
    constexpr std::int64_t kPackets = 3600 * 44100 / kPacket;
    velmora::audio::SeekIndex index(kHalfSecond);
    index.reserveFor(kPackets * kPacket);
    const auto packet = [](std::int64_t i) {
        velmora::audio::SeekPoint p;
        p.ts = i * kPacket;
        p.dur = kPacket;
        p.pos = 400 + i * 209;
        p.size = 209;
        p.hash = std::uint32_t(i * 2654435761u);
        return p;
    };
    for (std::int64_t i = 0; i < kPackets; ++i) {
        index.note(packet(i), true);
        if (rereads > 0 && i > 0 && i % (kPackets / rereads) == 0) {
            for (std::int64_t j = i / 2; j < i; ++j) {
                index.note(packet(j), true); // the same packets again, as after a seek back
            }
        }
    }
    const std::size_t most = std::size_t(kPackets * kPacket / kHalfSecond) + 1;
    QVERIFY2(index.size() <= most, qPrintable(QString("%1 points, %2 at most").arg(index.size()).arg(most)));
    // And every half second has one: a point every so many packets.
    const std::int64_t packetsApart = (kHalfSecond + kPacket - 1) / kPacket;
    QVERIFY(index.size() >= std::size_t(kPackets / packetsApart));
    QCOMPARE(index.endTs(), kPackets * kPacket);
    // Every point lies half a second or more after the one before.
    const velmora::audio::SeekPoint* prev = index.before(0);
    for (std::int64_t t = kHalfSecond; t < kPackets * kPacket; t += kHalfSecond) {
        const velmora::audio::SeekPoint* p = index.before(t);
        QVERIFY(p->ts == prev->ts || p->ts - prev->ts >= kHalfSecond);
        prev = p;
    }
}

void TestDecoder::seeksAtTheEdges_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("prescan");
    for (const QString& kind : kKinds) {
        const QString f = variantsOf(kind).first();
        addRows(f, f);
    }
}

void TestDecoder::seeksAtTheEdges() {
    QFETCH(QString, file);
    QFETCH(bool, prescan);
    auto ref = openFile(fixture(file), prescan);
    QVERIFY(ref);
    const int ch = ref->outputChannels();
    const std::vector<float> all = readToEnd(*ref);
    const std::int64_t total = std::int64_t(all.size()) / ch;

    auto d = openFile(fixture(file), prescan);
    QVERIFY(d);
    float out[256 * 2];
    // Past the end, before the end was ever read (an estimated length is no limit): the position
    // is the true end, nothing more comes, and the length is now exact.
    QVERIFY(d->seek(total * 10));
    QCOMPARE(d->position(), total);
    QCOMPARE(d->read(out, 256), std::int64_t(0));
    QCOMPARE(d->lengthFrames(), total);
    // Exactly at the end.
    QVERIFY(d->seek(total));
    QCOMPARE(d->read(out, 256), std::int64_t(0));
    QCOMPARE(d->position(), total);
    // Before the start is the start, and reading goes on from there as at opening.
    QVERIFY(d->seek(-5000));
    QCOMPARE(d->position(), std::int64_t(0));
    const std::vector<float> head = readSome(*d, 2048);
    QCOMPARE(head.size(), std::size_t(2048 * ch));
    QVERIFY(rmsDiff(head, all, ch, 0, 0) <= 0.002);
    // The last samples.
    QVERIFY(d->seek(total - 100));
    QCOMPARE(d->read(out, 256), std::int64_t(100));
    QCOMPARE(d->position(), total);
}

void TestDecoder::readSizesDoNotMatter_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("chunk");
    for (const QString f : {"tone_cbr_44100_2.mp3", "tone_adts_22050_1.aac", "tone_ogg_48000_6.ogg",
                            "tone_m4b_44100_2.m4b", "tone_wav_48000_6.wav"}) {
        for (const int chunk : {1, 7, 1000, 65536})
            QTest::newRow(qPrintable(QString("%1 by %2").arg(f).arg(chunk))) << QString(f) << chunk;
    }
}

void TestDecoder::readSizesDoNotMatter() {
    QFETCH(QString, file);
    QFETCH(int, chunk);
    auto a = openFile(fixture(file), false);
    auto b = openFile(fixture(file), false);
    QVERIFY(a && b);
    QVERIFY(readToEnd(*a, chunk) == readToEnd(*b, 4096));
}

void TestDecoder::prescanChangesNoSample_data() {
    QTest::addColumn<QString>("file");
    for (const QString f : {"tone_cbr_44100_2.mp3", "tone_vbrnohdr_22050_2.mp3", "tone_adts_44100_2.aac",
                            "tone_adts_48000_6.aac", "tone_ogg_44100_1.ogg", "tone_long_44100_1.mp3"})
        QTest::newRow(qPrintable(f)) << QString(f);
}

void TestDecoder::prescanChangesNoSample() {
    QFETCH(QString, file);
    auto plain = openFile(fixture(file), false);
    auto scanned = openFile(fixture(file), true);
    QVERIFY(plain && scanned);
    QVERIFY(readToEnd(*plain) == readToEnd(*scanned));
}

void TestDecoder::copesWithDamage_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("prescan");
    const QList<std::pair<QString, QString>> rows = {
        {"tone_vbrnohdr_44100_2.mp3", "ID3v1 tag at the end"},
        {"tone_cbr_44100_2.mp3", "ID3v1 tag at the end"},
        {"tone_adts_44100_2.aac", "garbage in the middle"},
        {"tone_vbrnohdr_44100_2.mp3", "garbage in the middle"},
        {"tone_cbr_44100_2.mp3", "cut off in the middle"},
        {"tone_adts_44100_2.aac", "cut off in the middle"},
        {"tone_ogg_44100_2.ogg", "cut off in the middle"},
        {"tone_m4a_44100_2.m4a", "ID3v1 tag at the end"},
    };
    for (const auto& [source, damage] : rows) {
        QTest::newRow(qPrintable(source + ", " + damage)) << source << damage << false;
        QTest::newRow(qPrintable(source + ", " + damage + ", prescan")) << source << damage << true;
    }
}

void TestDecoder::copesWithDamage() {
    QFETCH(QString, source);
    QFETCH(QString, damage);
    QFETCH(bool, prescan);
    QByteArray bytes = readBytes(fixture(source));
    QVERIFY(!bytes.isEmpty());
    const int half = int(bytes.size() / 2);
    if (damage == "ID3v1 tag at the end") {
        bytes += QByteArray("TAG") + QByteArray(125, 'x');
    } else if (damage == "garbage in the middle") {
        QByteArray garbage(777, '\0');
        std::mt19937 rng(7);
        for (char& c : garbage)
            c = char(rng() & 0x7F); // no 0xFF: nothing in it looks like a frame header
        bytes.insert(half, garbage);
    } else {
        bytes.truncate(int(bytes.size() * 6 / 10)); // past the second of an Ogg file's three pages
    }
    const QString path = m_home->root() + "/damaged." + QFileInfo(source).suffix();
    QVERIFY(writeBytes(path, bytes));

    // Reading in order: it plays to the end of what is there, and then the length is where it ended.
    auto inOrder = openFile(path, prescan);
    QVERIFY(inOrder);
    const int ch = inOrder->outputChannels();
    const int rate = inOrder->sampleRate();
    const std::int64_t stated = inOrder->lengthFrames();
    const std::vector<float> all = readToEnd(*inOrder);
    const std::int64_t end = inOrder->position();
    QCOMPARE(inOrder->lengthFrames(), end);
    if (damage == "cut off in the middle")
        QVERIFY2(end > rate / 2 && end < std::llround(2.9 * rate), qPrintable(QString::number(end)));
    else
        QVERIFY2(std::abs(end - 3 * rate) <= rate / 10, qPrintable(QString::number(end)));
    if (prescan) {
        const int frame = codecFrame(describe(source).kind, rate);
        QVERIFY2(std::abs(stated - end) <= frame, qPrintable(QString("%1 against %2").arg(stated).arg(end)));
    }

    // A seek lands where reading in order counted, past the damage too.
    const std::int64_t target = end - std::llround(0.4 * rate);
    auto counted = openFile(path, prescan);
    QVERIFY(counted);
    std::vector<float> skip(4096 * std::size_t(ch));
    while (counted->position() < target) {
        if (counted->read(skip.data(), std::min<std::int64_t>(4096, target - counted->position())) <= 0)
            break;
    }
    QCOMPARE(counted->position(), target);
    const std::vector<float> expected = readSome(*counted, 2048);

    auto sought = openFile(path, prescan);
    QVERIFY(sought);
    QVERIFY(sought->seek(target));
    QCOMPARE(sought->position(), target);
    const std::vector<float> got = readSome(*sought, 2048);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(rmsDiff(got, expected, ch, 0, 0) <= 0.002);

    // Past the end of what is there.
    QVERIFY(sought->seek(end + rate));
    float out[64];
    QCOMPARE(sought->read(out, 16), std::int64_t(0));
    QCOMPARE(sought->position(), end);
}

void TestDecoder::ignoresCoverArt_data() {
    addPrescanRows();
}

void TestDecoder::ignoresCoverArt() {
    QFETCH(bool, prescan);
    // The mp3 with its ID3v2 tag replaced by one that carries a picture: FFmpeg shows it as a video
    // stream in front of the audio, and the tag pushes the first frame (with the LAME header) back.
    const QByteArray original = readBytes(fixture("tone_cbr_44100_2.mp3"));
    QVERIFY(original.startsWith("ID3"));
    const auto syncsafe = [](const QByteArray& b, int at) {
        return (b[at] & 0x7F) << 21 | (b[at + 1] & 0x7F) << 14 | (b[at + 2] & 0x7F) << 7 | (b[at + 3] & 0x7F);
    };
    const QByteArray audio = original.mid(10 + syncsafe(original, 6));
    QByteArray picture =
        QByteArray(1, '\0') + "image/png" + QByteArray(1, '\0') + char(3) + QByteArray(1, '\0') + kPng;
    picture += QByteArray(3000, '\0'); // a tag padded the way taggers do
    QByteArray frame = "APIC";
    for (int shift : {24, 16, 8, 0})
        frame += char((picture.size() >> shift) & 0xFF);
    frame += QByteArray(2, '\0') + picture;
    QByteArray tag = QByteArray("ID3") + char(3) + char(0) + char(0);
    for (int shift : {21, 14, 7, 0})
        tag += char((frame.size() >> shift) & 0x7F);
    const QString path = m_home->root() + "/with cover.mp3";
    QVERIFY(writeBytes(path, tag + frame + audio));

    auto plain = openFile(fixture("tone_cbr_44100_2.mp3"), prescan);
    auto covered = openFile(path, prescan);
    QVERIFY(plain && covered);
    QCOMPARE(covered->channels(), 2);
    QCOMPARE(covered->lengthFrames(), std::int64_t(132300)); // the LAME header found behind the tag
    QCOMPARE(covered->fileSize(), QFileInfo(path).size());
    QVERIFY(readToEnd(*covered) == readToEnd(*plain));
    QVERIFY(covered->seek(66150));
    QVERIFY(plain->seek(66150));
    QVERIFY(readSome(*covered, 4096) == readSome(*plain, 4096));
}

void TestDecoder::opensNonAsciiPaths() {
    const QString dir = m_home->root() + "/Hörbücher – Ünïcode";
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + "/Kapitel 1 «Anfang».mp3";
    QVERIFY(QFile::copy(fixture("tone_vbrnohdr_44100_1.mp3"), path));
    auto d = openFile(path, true);
    QVERIFY(d);
    QCOMPARE(d->fileSize(), QFileInfo(path).size());
    QCOMPARE(d->lengthFrames(), std::int64_t(133632)); // the walk of its frames read the same file
    QVERIFY(d->seek(2 * 44100));
    QCOMPARE(d->position(), std::int64_t(2 * 44100));
}

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
