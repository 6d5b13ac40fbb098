// What the listener hears where the engine joins or cuts the sound itself: a change of tempo or pitch,
// a skip, a pause, a mute, and a decoder that is late, as it is on a network share, a disk waking up
// or a busy machine. Every test plays a steady tone through SDL's disk driver and looks at every sample
// of it: nothing may be heard that is not in the file, so no step between neighbours may be larger
// than the tone's own, and a decoder that stalls for up to a second is never heard.
#include "heard.h"
#include "playback/engine/decoder.h"
#include "playback/engine/engine.h"
#include "playback/engine/join.h"
#include "playbacktest.h"
#include "testhome.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <thread>

using namespace velmora;
using namespace velmora::test;
namespace audio = velmora::audio;

namespace {

constexpr double kAmplitude = 0.5;

struct Lateness {
    int seekMs = 0;  // every seek is held up this long
    int stallMs = 0; // and one read in every stallEverySeconds of the file this long
    double stallEverySeconds = 0.0;
    int readsAfterSeek = 0; // and the first reads after every seek each this long
    int readAfterSeekMs = 0;
};

// The real decoder, late as a network share, a disk that has gone to sleep or a busy machine would
// make it.
class LateDecoder : public audio::Decoder {
public:
    LateDecoder(std::unique_ptr<audio::Decoder> real, const Lateness& late)
        : m_real(std::move(real)), m_late(late),
          m_stallEvery(std::int64_t(late.stallEverySeconds * m_real->sampleRate())) {}

    int sampleRate() const override { return m_real->sampleRate(); }
    int channels() const override { return m_real->channels(); }
    int outputChannels() const override { return m_real->outputChannels(); }
    std::int64_t lengthFrames() const override { return m_real->lengthFrames(); }
    std::int64_t fileSize() const override { return m_real->fileSize(); }
    std::int64_t position() const override { return m_real->position(); }
    void indexInBackground() override { m_real->indexInBackground(); }

    std::int64_t read(float* out, std::int64_t frames) override {
        if (m_stallEvery > 0) {
            const std::int64_t block = m_real->position() / m_stallEvery;
            if (block != m_lastBlock) {
                m_lastBlock = block;
                if (block > 0) {
                    hold(m_late.stallMs);
                }
            }
        }
        if (m_heldReads > 0) {
            --m_heldReads;
            hold(m_late.readAfterSeekMs);
        }
        return m_real->read(out, frames);
    }

    bool seek(std::int64_t frame) override {
        hold(m_late.seekMs);
        m_heldReads = m_late.readsAfterSeek;
        return m_real->seek(frame);
    }

private:
    static void hold(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    std::unique_ptr<audio::Decoder> m_real;
    Lateness m_late;
    std::int64_t m_stallEvery;
    std::int64_t m_lastBlock = 0;
    int m_heldReads = 0;
};

} // namespace

Q_DECLARE_METATYPE(Lateness)

class TestSeams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void joinFindsWhereTheTakesMatch_data();
    void joinFindsWhereTheTakesMatch();
    void changesJoinWithoutAClick_data();
    void changesJoinWithoutAClick();
    void stallsOfUpToASecondAreNotHeard();
    void cutsAreRamped_data();
    void cutsAreRamped();
    void pauseAndResumeAreRamped();

private:
    // The output into a file of its own; a channel over the steady tone, its decoder late as asked,
    // started with the player's fade-in.
    void start(const Lateness& late);
    // From now on the device writes to a new file of its own (when it opens next).
    void recordInto(const QString& file);
    double heardSeconds() const { return audio::position(m_channel); }
    bool waitUntilHeard(double seconds) {
        return waitFor([&] { return heardSeconds() >= seconds; }, 20000);
    }
    // Fades out, stops, closes the output and reads what was heard.
    Samples finish();
    // Every step in what was heard, between the player's fade-in and fade-out, no larger than the
    // tone's own.
    void verifyNoClick(const Samples& heard, qsizetype from, qsizetype to);

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_dir;
    QString m_tone;
    QString m_file;
    int m_runs = 0;
    audio::Handle m_channel = 0;
};

void TestSeams::initTestCase() {
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_dir.isValid());
    m_tone = m_dir.filePath(QStringLiteral("steady.wav"));
    QVERIFY(writeSteadyTone(m_tone, 20, kAmplitude));
    // Plays in real time into a file: the decoder has to keep ahead as it does for a sound card.
    qputenv("SDL_AUDIODRIVER", "disk");
    qunsetenv("SDL_DISKAUDIODELAY");
}

void TestSeams::cleanup() {
    audio::freeChannel(m_channel);
    m_channel = 0;
    audio::closeOutput();
    keepRecordingsOfAFailure(m_dir);
}

void TestSeams::recordInto(const QString& file) {
    m_file = file;
    qputenv("SDL_DISKAUDIOFILE", m_file.toUtf8());
}

void TestSeams::start(const Lateness& late) {
    recordInto(m_dir.filePath(QString("heard-%1.raw").arg(++m_runs)));
    std::string error;
    QVERIFY2(audio::openOutput(error), error.c_str());
    auto real = audio::Decoder::open(m_tone.toStdString(), false);
    QVERIFY(real);
    m_channel = audio::createChannel(std::make_unique<LateDecoder>(std::move(real), late));
    QVERIFY(m_channel != 0);
    audio::setVolume(m_channel, 0.0f);
    audio::slideVolume(m_channel, 1.0f, 100);
    audio::play(m_channel);
    QVERIFY(waitUntilHeard(0.3));
}

Samples TestSeams::finish() {
    audio::slideVolume(m_channel, -1.0f, 100);
    if (!waitFor([&] { return audio::activity(m_channel) == audio::Activity::Stopped; }, 5000)) {
        return {};
    }
    audio::freeChannel(m_channel);
    m_channel = 0;
    audio::closeOutput();
    return readHeard(m_file);
}

void TestSeams::verifyNoClick(const Samples& heard, qsizetype from, qsizetype to) {
    const Place step = largestStep(heard, from, to);
    QVERIFY2(step.value < 1.25f * toneStep(kAmplitude),
             qPrintable(QString("a step of %1 (the tone's own is %2) at %3 s")
                            .arg(step.value)
                            .arg(toneStep(kAmplitude))
                            .arg(double(step.at) / kHeardRate)));
}

void TestSeams::joinFindsWhereTheTakesMatch_data() {
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("shift");
    for (const char* signal : {"tone", "voice", "noise"}) {
        for (const int shift : {0, 1, 3, 517, 1102}) {
            QTest::newRow(qPrintable(QString("%1, %2 frames on").arg(signal).arg(shift))) << signal << shift;
        }
    }
}

// The join looks for the place where the new take continues the old one best. For an aperiodic sound
// that is the one true place; for a periodic one any period will do, as long as it matches as well.
void TestSeams::joinFindsWhereTheTakesMatch() {
    QFETCH(QString, signal);
    QFETCH(int, shift);
    constexpr int fade = 882;      // the engine's 20 ms join
    constexpr int maxShift = 1102; // searched over 25 ms
    std::vector<float> sound(4 * 44100);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    float low = 0.0f;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = double(i) / 44100.0;
        if (signal == "tone") {
            sound[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
        } else if (signal == "voice") { // a low voice's harmonics
            sound[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 131.0 * t) +
                             0.2 * std::sin(2.0 * std::numbers::pi * 1310.0 * t + 0.4) +
                             0.1 * std::sin(2.0 * std::numbers::pi * 3144.0 * t + 1.1));
        } else { // noise with the highs taken off, as in speech
            low += 0.3f * (noise(random) - low);
            sound[i] = low;
        }
    }
    const std::size_t base = 2 * 44100;
    const float* old = sound.data() + base;
    const float* fresh = sound.data() + base - std::size_t(shift); // fresh[shift + i] == old[i]
    const std::int64_t found = audio::BestJoinShift(old, fresh, 1, fade, maxShift);
    QVERIFY(found >= 0 && found <= maxShift);
    if (signal == "noise") {
        QCOMPARE(found, std::int64_t(shift));
        return;
    }
    // As alike at the place found as at the true one: within half a frame, so the largest difference
    // over the join is less than half of what neighbouring samples of the sound differ by.
    float worst = 0.0f;
    float ownStep = 0.0f;
    for (int i = 0; i < fade; ++i) {
        worst = std::max(worst, std::fabs(fresh[found + i] - old[i]));
        ownStep = std::max(ownStep, std::fabs(old[i + 1] - old[i]));
    }
    QVERIFY2(
        worst < 0.5f * ownStep,
        qPrintable(QString("found %1, off by up to %2 (own step %3)").arg(found).arg(worst).arg(ownStep)));
}

void TestSeams::changesJoinWithoutAClick_data() {
    QTest::addColumn<double>("tempo");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<int>("everyMs");
    QTest::addColumn<Lateness>("late");
    const Lateness seek100{.seekMs = 100};
    QTest::newRow("tempo 1.00 <-> 1.01, seeks held up 100 ms") << 1.01 << 0.0 << 300 << seek100;
    QTest::newRow("tempo 1.0 <-> 0.9, seeks held up 100 ms") << 0.9 << 0.0 << 300 << seek100;
    QTest::newRow("pitch 0 <-> +1, seeks held up 100 ms") << 1.0 << 1.0 << 300 << seek100;
    QTest::newRow("tempo 1.0 <-> 1.1 within a join, seeks held up 100 ms") << 1.1 << 0.0 << 70 << seek100;
    QTest::newRow("tempo 1.0 <-> 1.5, seeks held up 300 ms") << 1.5 << 0.0 << 400 << Lateness{.seekMs = 300};
    // So slow after every seek that the listener passes even a cut moved further on: joined late. The
    // decoder cannot keep up with a change every 300 ms then, and the queue may run dry.
    QTest::newRow("tempo 1.00 <-> 1.01, the reads after a seek held up")
        << 1.01 << 0.0 << 300 << Lateness{.seekMs = 100, .readsAfterSeek = 8, .readAfterSeekMs = 40};
    QTest::newRow("tempo 1.0 <-> 1.5, the reads after a seek held up")
        << 1.5 << 0.0 << 400 << Lateness{.seekMs = 100, .readsAfterSeek = 8, .readAfterSeekMs = 40};
}

// A change is joined where its cross-fade was prepared, however late the decoder was to prepare it:
// nothing is heard twice, nothing is dropped, no seam is heard.
void TestSeams::changesJoinWithoutAClick() {
    QFETCH(double, tempo);
    QFETCH(double, pitch);
    QFETCH(int, everyMs);
    QFETCH(Lateness, late);
    start(late);
    for (int cycle = 0; cycle < 6; ++cycle) {
        audio::setTempo(m_channel, float((tempo - 1.0) * 100.0));
        audio::setPitch(m_channel, float(pitch));
        QThread::msleep(static_cast<unsigned long>(everyMs));
        audio::setTempo(m_channel, 0.0f);
        audio::setPitch(m_channel, 0.0f);
        QThread::msleep(static_cast<unsigned long>(everyMs));
    }
    // What was queued at the last change has been heard, and some more.
    const double last = heardSeconds();
    QVERIFY(waitUntilHeard(last + 0.8));
    const Samples heard = finish();
    QVERIFY(!heard.empty());

    const qsizetype begin = firstSound(heard) + qsizetype(kHeardRate * 0.15); // after the fade-in
    const qsizetype end = lastSound(heard) - qsizetype(kHeardRate * 0.15);    // before the fade-out
    QVERIFY(end - begin > qsizetype(kHeardRate * 12 * everyMs / 1000.0));
    verifyNoClick(heard, begin, end);
    if (late.readsAfterSeek == 0) {
        const Place gap = longestSilence(heard, begin, end);
        QVERIFY2(
            gap.value < 16,
            qPrintable(
                QString("%1 frames of silence at %2 s").arg(gap.value).arg(double(gap.at) / kHeardRate)));
    }
}

// The decoder refills long before the queue runs dry: a read held up for a second is not heard.
void TestSeams::stallsOfUpToASecondAreNotHeard() {
    start({.stallMs = 1000, .stallEverySeconds = 3.0});
    QVERIFY(waitUntilHeard(9.5)); // three stalls, at 3, 6 and 9 s of the file
    const Samples heard = finish();
    QVERIFY(!heard.empty());
    const qsizetype begin = firstSound(heard) + qsizetype(kHeardRate * 0.15);
    const qsizetype end = lastSound(heard) - qsizetype(kHeardRate * 0.15);
    QVERIFY(end - begin > qsizetype(kHeardRate * 8.5));
    const Place gap = longestSilence(heard, begin, end);
    QVERIFY2(
        gap.value < 16,
        qPrintable(QString("%1 frames of silence at %2 s").arg(gap.value).arg(double(gap.at) / kHeardRate)));
    verifyNoClick(heard, begin, end);
}

void TestSeams::cutsAreRamped_data() {
    QTest::addColumn<QString>("cut");
    QTest::addColumn<Lateness>("late");
    QTest::newRow("skips") << "skip" << Lateness{};
    QTest::newRow("skips, seeks held up 150 ms") << "skip" << Lateness{.seekMs = 150};
    QTest::newRow("mute and unmute") << "mute" << Lateness{};
    QTest::newRow("volume steps") << "volume" << Lateness{};
    // The decoder cannot keep up at all: every underrun is faded out and back in.
    QTest::newRow("underruns") << "none" << Lateness{.stallMs = 400, .stallEverySeconds = 0.3};
}

// Skips, mutes and volume steps are heard at once, but ramped over a few milliseconds, not cut; where a
// skip waits for a slow seek, the old sound fades out and the new one fades in.
void TestSeams::cutsAreRamped() {
    QFETCH(QString, cut);
    QFETCH(Lateness, late);
    start(late);
    for (int i = 0; i < 7; ++i) {
        if (cut == "skip") {
            // Back and forth, as Left and Right do, to places of any phase of the tone.
            audio::seek(m_channel, (i % 2 == 0 ? 9.0 : 2.0) + 0.0137 * i);
        } else if (cut == "mute") {
            audio::setVolume(m_channel, i % 2 == 0 ? 0.0f : 1.0f);
        } else if (cut == "volume") {
            audio::setVolume(m_channel, i % 2 == 0 ? 0.3f : 1.0f);
        }
        QThread::msleep(300);
    }
    audio::setVolume(m_channel, 1.0f);
    const double last = heardSeconds();
    QVERIFY(waitUntilHeard(last + 0.3));
    const Samples heard = finish();
    QVERIFY(!heard.empty());
    const qsizetype begin = firstSound(heard) + qsizetype(kHeardRate * 0.15);
    const qsizetype end = lastSound(heard) - qsizetype(kHeardRate * 0.15);
    QVERIFY(end - begin > qsizetype(kHeardRate * 2.0));
    verifyNoClick(heard, begin, end);
}

// Pause fades the sound out and the device rests; Play fades it back in from the very next sample.
void TestSeams::pauseAndResumeAreRamped() {
    start({});
    QVERIFY(waitUntilHeard(1.0));
    const QString first = m_file;
    audio::pause(m_channel);
    QVERIFY(waitFor([&] { return !audio::outputDeviceRunning(); }, 5000));
    recordInto(m_dir.filePath(QString("heard-%1-resumed.raw").arg(m_runs)));
    audio::play(m_channel);
    QVERIFY(waitUntilHeard(2.0));
    Samples resumed = finish();
    Samples paused = readHeard(first);
    QVERIFY(!paused.empty() && !resumed.empty());
    // Silence follows the first recording and comes before the second.
    paused.push_back(0.0f);
    resumed.insert(resumed.begin(), 0.0f);
    // The pause: from the tone at full volume to the silence after it.
    verifyNoClick(paused, firstSound(paused) + qsizetype(kHeardRate * 0.15), qsizetype(paused.size()));
    // The resume: from the silence before it to the tone.
    verifyNoClick(resumed, 0, lastSound(resumed) - qsizetype(kHeardRate * 0.15));
}

QTEST_GUILESS_MAIN(TestSeams)
#include "tst_seams.moc"
