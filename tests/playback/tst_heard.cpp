// What the listener hears: every test plays through SDL's disk driver, which writes the samples that
// would reach the speakers to a file, and then looks at those samples. The fixtures hold a quiet
// 440 Hz tone with loud 50 ms bursts at known places, so that where playback really is can be read
// from the sound itself.
#include "common/preferences.h"
#include "heard.h"
#include "playback/engine/channel.h"
#include "playback/uplayback.h"
#include "playbacktest.h"
#include "testhome.h"
#include "tonefrequency.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr double kRate = kHeardRate; // what the device plays at
constexpr float kBurst = 0.45f;      // bursts are at 0.8, the tone between them at 0.08

// Largest magnitude within [from, to) frames.
float peak(const Samples& s, qsizetype from, qsizetype to) {
    float p = 0.0f;
    for (qsizetype i = std::max<qsizetype>(0, from); i < std::min<qsizetype>(to, qsizetype(s.size())); ++i) {
        p = std::max(p, std::fabs(s[size_t(i)]));
    }
    return p;
}

// Where each burst begins: a loud sample after at least 20 ms without one.
std::vector<qsizetype> burstOnsets(const Samples& s) {
    std::vector<qsizetype> onsets;
    qsizetype quiet = qsizetype(kRate * 0.02) + 1;
    for (qsizetype i = 0; i < qsizetype(s.size()); ++i) {
        if (std::fabs(s[size_t(i)]) > kBurst) {
            if (quiet > qsizetype(kRate * 0.02)) {
                onsets.push_back(i);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The tone's frequency within [from, to).
double frequency(const Samples& s, qsizetype from, qsizetype to) {
    return toneFrequency(s, from, to, kRate);
}

double seconds(qsizetype frames) {
    return double(frames) / kRate;
}

} // namespace

class TestHeard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void volumeZeroIsSilence();
    void fadesInAndOut();
    void tempoShortensWithoutChangingTheTone();
    void pitchRaisesTheTone();
    void rateChangesSpeedAndTone();
    void seekPlaysWhatLiesThere();
    void positionIsWhatIsHeard_data();
    void positionIsWhatIsHeard();
    void tempoChangeWhilePlayingKeepsThePlace();
    void outputRestsWhileNothingPlays();
    void changesThroughTheNeutralPointDoNotClick_data();
    void changesThroughTheNeutralPointDoNotClick();

private:
    // Opens the output onto a new file of its own; finish() closes it and reads what was heard.
    void startRecording();
    // From now on the device writes to a new file of its own (when it opens next).
    void recordInto(const QString& file);
    Samples finish();
    // Plays a whole file and returns what was heard.
    Samples playWhole(const QString& name, std::uint32_t freq, double tempo, double pitch);
    // Pauses, and returns the position the engine reports a moment later.
    std::int64_t pauseAndReport();
    // Fades the channel out; true once it has stopped (and is gone).
    bool fadeOutAndStop();

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_dir;
    int m_runs = 0;
    QString m_file;
    TChannelHandle m_channel = 0;
};

void TestHeard::initTestCase() {
    m_home = std::make_unique<TestHome>();
    QVERIFY(m_dir.isValid());
    PrescanEnabled = false;
    // Plays in real time into the file: the decoder keeps ahead the way it does for a sound card.
    qputenv("SDL_AUDIODRIVER", "disk");
    qunsetenv("SDL_DISKAUDIODELAY");
}

void TestHeard::cleanup() {
    FreeStream(m_channel);
    m_channel = 0;
    FreeSoundOutput();
    PlaybackState = psStopped;
    keepRecordingsOfAFailure(m_dir);
}

void TestHeard::startRecording() {
    m_file = m_dir.filePath(QString("heard-%1.raw").arg(++m_runs));
    qputenv("SDL_DISKAUDIOFILE", m_file.toUtf8());
    QCOMPARE(InitSoundOutput(), QString());
}

void TestHeard::recordInto(const QString& file) {
    m_file = file;
    qputenv("SDL_DISKAUDIOFILE", m_file.toUtf8());
}

Samples TestHeard::finish() {
    FreeSoundOutput();
    return readHeard(m_file);
}

std::int64_t TestHeard::pauseAndReport() {
    PausePlayback(m_channel);
    QThread::msleep(100);
    return GetPositionMs(m_channel);
}

bool TestHeard::fadeOutAndStop() {
    FadeOutAndStop(m_channel);
    if (!waitFor([&] { return CheckStopped(m_channel); }, 1000)) {
        return false;
    }
    m_channel = 0;
    return true;
}

Samples TestHeard::playWhole(const QString& name, std::uint32_t freq, double tempo, double pitch) {
    startRecording();
    if (!OpenAndPlay(m_channel, fixture(name), 100, 0, freq, tempo, pitch)) {
        return {};
    }
    if (!waitFor([&] { return CheckStopped(m_channel); }, 10000)) {
        return {};
    }
    m_channel = 0;
    return finish();
}

void TestHeard::volumeZeroIsSilence() {
    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_cbr_44100_2.mp3"), 0, 0, 44100, 1.0, 0.0));
    QVERIFY(waitFor([&] { return CheckPlaying(m_channel); }, 2000));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 800; }, 3000)); // it plays, through a burst
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();
    QVERIFY(heard.size() > size_t(kRate * 0.8));
    QCOMPARE(peak(heard, 0, qsizetype(heard.size())), 0.0f);
}

void TestHeard::fadesInAndOut() {
    startRecording();
    // 0.6 s to 1.5 s of the fixture is the quiet tone only.
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_long_44100_1.mp3"), 100, 600, 44100, 1.0, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 1050; }, 3000));
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();

    const qsizetype begin = firstSound(heard);
    const qsizetype end = lastSound(heard);
    QVERIFY(begin >= 0 && end > begin + qsizetype(kRate * 0.3));
    const auto ms = [](double v) { return qsizetype(v * kRate / 1000.0); };
    const float steady = peak(heard, begin + ms(200), end - ms(200));
    QVERIFY2(steady > 0.07f && steady < 0.09f, qPrintable(QString::number(steady)));
    QVERIFY(burstOnsets(heard).empty());

    // In: from nothing to full over 100 ms.
    QVERIFY(peak(heard, begin, begin + ms(10)) < 0.15f * steady);
    const float middleIn = peak(heard, begin + ms(45), begin + ms(55));
    QVERIFY2(middleIn > 0.35f * steady && middleIn < 0.65f * steady,
             qPrintable(QString::number(middleIn / steady)));
    QVERIFY(peak(heard, begin + ms(110), begin + ms(130)) > 0.9f * steady);
    // Out: from full to nothing over 100 ms, then silence.
    QVERIFY(peak(heard, end - ms(130), end - ms(110)) > 0.9f * steady);
    const float middleOut = peak(heard, end - ms(55), end - ms(45));
    QVERIFY2(middleOut > 0.35f * steady && middleOut < 0.65f * steady,
             qPrintable(QString::number(middleOut / steady)));
    QVERIFY(peak(heard, end - ms(10), end + 1) < 0.15f * steady);
}

void TestHeard::tempoShortensWithoutChangingTheTone() {
    const Samples heard = playWhole("tone_wav_44100_1.wav", 44100, 1.5, 0.0);
    QVERIFY(!heard.empty());
    const auto onsets = burstOnsets(heard);
    QCOMPARE(onsets.size(), size_t(3));
    QVERIFY2(std::fabs(seconds(onsets[2] - onsets[0]) - 2.0 / 1.5) < 0.02,
             qPrintable(QString::number(seconds(onsets[2] - onsets[0]))));
    const double length = seconds(lastSound(heard) - firstSound(heard));
    QVERIFY2(std::fabs(length - 3.0 / 1.5) < 0.04, qPrintable(QString::number(length)));
    const double f = frequency(heard, onsets[0] + qsizetype(kRate * 0.1), onsets[1] - qsizetype(kRate * 0.1));
    QVERIFY2(std::fabs(f - 440.0) < 3.0, qPrintable(QString::number(f)));
}

void TestHeard::pitchRaisesTheTone() {
    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_wav_44100_2.wav"), 100, 0, 44100, 1.0, 2.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 1600; }, 4000));
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();
    const auto onsets = burstOnsets(heard);
    QVERIFY(onsets.size() >= 2);
    // Two semitones up: 440 * 2^(2/12) = 493.9 Hz, and the bursts keep their second apart.
    const double f = frequency(heard, onsets[0] + qsizetype(kRate * 0.1), onsets[1] - qsizetype(kRate * 0.1));
    QVERIFY2(std::fabs(f - 493.9) < 3.0, qPrintable(QString::number(f)));
    QVERIFY2(std::fabs(seconds(onsets[1] - onsets[0]) - 1.0) < 0.02,
             qPrintable(QString::number(seconds(onsets[1] - onsets[0]))));
}

void TestHeard::rateChangesSpeedAndTone() {
    const Samples heard = playWhole("tone_wav_44100_1.wav", 88200, 1.0, 0.0);
    QVERIFY(!heard.empty());
    const auto onsets = burstOnsets(heard);
    QCOMPARE(onsets.size(), size_t(3));
    QVERIFY2(std::fabs(seconds(onsets[2] - onsets[0]) - 1.0) < 0.01,
             qPrintable(QString::number(seconds(onsets[2] - onsets[0]))));
    const double length = seconds(lastSound(heard) - firstSound(heard));
    QVERIFY2(std::fabs(length - 1.5) < 0.02, qPrintable(QString::number(length)));
    const double f =
        frequency(heard, onsets[0] + qsizetype(kRate * 0.05), onsets[1] - qsizetype(kRate * 0.05));
    QVERIFY2(std::fabs(f - 880.0) < 3.0, qPrintable(QString::number(f)));
}

void TestHeard::seekPlaysWhatLiesThere() {
    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_wav_44100_2.wav"), 100, 0, 44100, 1.0, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 200; }, 3000));
    QElapsedTimer reading;
    reading.start();
    const std::int64_t beforeMs = GetPositionMs(m_channel);
    SeekMs(m_channel, 1500);
    // A busy machine may hold this thread between the reading and the seek: playback went on meanwhile.
    const std::int64_t lateMs = reading.elapsed();
    QCOMPARE(GetPositionMs(m_channel), std::int64_t(1500));
    QVERIFY(waitFor([&] { return CheckStopped(m_channel); }, 5000));
    m_channel = 0;
    const Samples heard = finish();

    // Quiet tone until the seek, then the burst at 1.5 s, one more at 2.5 s, and the end at 3.0 s.
    auto onsets = burstOnsets(heard);
    // On a busy machine playback may pass the burst at 0.5 s before the seek: that burst is then rightly
    // heard half a second after the start, before the seek.
    QString found;
    for (const auto onset : onsets) {
        found += QString::number(seconds(onset - firstSound(heard))) + QLatin1Char(' ');
    }
    if (onsets.size() == 3 && std::fabs(seconds(onsets[0] - firstSound(heard)) - 0.5) < 0.05) {
        onsets.erase(onsets.begin());
    }
    QVERIFY2(onsets.size() == 2, qPrintable(QString("bursts at %1s, %2 ms before the seek, seek %3 ms later")
                                                .arg(found)
                                                .arg(beforeMs)
                                                .arg(lateMs)));
    // What was heard before the seek is what had been played up to it.
    const double beforeSeek = seconds(onsets[0] - firstSound(heard));
    QVERIFY2(
        beforeSeek > beforeMs / 1000.0 - 0.1 && beforeSeek < (beforeMs + lateMs) / 1000.0 + 0.1,
        qPrintable(
            QString("%1 s heard, %2 ms played, seek %3 ms later").arg(beforeSeek).arg(beforeMs).arg(lateMs)));
    QVERIFY(peak(heard, onsets[0], onsets[0] + qsizetype(kRate * 0.045)) > 0.7f);
    QVERIFY(peak(heard, onsets[0] + qsizetype(kRate * 0.06), onsets[1] - 10) < 0.1f);
    QVERIFY2(std::fabs(seconds(onsets[1] - onsets[0]) - 1.0) < 0.005,
             qPrintable(QString::number(seconds(onsets[1] - onsets[0]))));
    QVERIFY2(std::fabs(seconds(lastSound(heard) - onsets[1]) - 0.5) < 0.02,
             qPrintable(QString::number(seconds(lastSound(heard) - onsets[1]))));
}

void TestHeard::positionIsWhatIsHeard_data() {
    QTest::addColumn<std::uint32_t>("freq");
    QTest::addColumn<double>("tempo");
    QTest::newRow("tempo 1.0") << std::uint32_t(44100) << 1.0;
    QTest::newRow("tempo 1.5") << std::uint32_t(44100) << 1.5;
    QTest::newRow("rate 0.5") << std::uint32_t(22050) << 1.0;
}

void TestHeard::positionIsWhatIsHeard() {
    QFETCH(std::uint32_t, freq);
    QFETCH(double, tempo);
    const double speed = tempo * freq / 44100.0; // seconds of the file per second heard

    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_long_44100_1.mp3"), 100, 0, freq, tempo, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 300; }, 3000));
    // From 7.2 s on, the burst at 7.5 s is heard, then the tone until the pause.
    SeekMs(m_channel, 7200);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 7850; }, 4000));
    const std::int64_t reported = pauseAndReport();
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();

    const auto onsets = burstOnsets(heard);
    QVERIFY(!onsets.empty());
    const qsizetype pausedAt = lastSound(heard) + 1;
    const double heardMs = (7.5 + seconds(pausedAt - onsets.back()) * speed) * 1000.0;
    QVERIFY2(std::fabs(double(reported) - heardMs) <= 30.0,
             qPrintable(QString("reported %1 ms, heard %2 ms").arg(reported).arg(heardMs)));
}

void TestHeard::tempoChangeWhilePlayingKeepsThePlace() {
    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_long_44100_1.mp3"), 100, 3200, 44100, 1.5, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 4700; }, 3000));
    // Back to the plain tempo: the stretcher drops out and the file is read on from where it was.
    const double askedAt = GetPositionMs(m_channel) / 1000.0;
    SetTempo(m_channel, 1.0);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 7850; }, 5000));
    const std::int64_t reported = pauseAndReport();
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();

    // The bursts at 3.5, 4.5, 5.5, 6.5 and 7.5 s, none lost or doubled at the change: 2/3 s apart
    // before it, 1 s apart after it.
    const auto onsets = burstOnsets(heard);
    QCOMPARE(onsets.size(), size_t(5));
    QVERIFY2(std::fabs(seconds(onsets[1] - onsets[0]) - 1.0 / 1.5) < 0.02,
             qPrintable(QString::number(seconds(onsets[1] - onsets[0]))));
    // Heard soon after it was asked for, not after all that was queued: from the place c of the change
    // in the file, the bursts at 4.5 and 5.5 s are (c - 4.5) / 1.5 + (5.5 - c) apart.
    const double changedAt = 3.0 * (2.5 - seconds(onsets[2] - onsets[1]));
    QVERIFY2(changedAt - askedAt < 0.35,
             qPrintable(QString("asked at %1 s, heard from %2 s").arg(askedAt).arg(changedAt)));
    QVERIFY2(std::fabs(seconds(onsets[3] - onsets[2]) - 1.0) < 0.005,
             qPrintable(QString::number(seconds(onsets[3] - onsets[2]))));
    QVERIFY2(std::fabs(seconds(onsets[4] - onsets[3]) - 1.0) < 0.005,
             qPrintable(QString::number(seconds(onsets[4] - onsets[3]))));
    const double heardMs = (7.5 + seconds(lastSound(heard) + 1 - onsets.back())) * 1000.0;
    QVERIFY2(std::fabs(double(reported) - heardMs) <= 30.0,
             qPrintable(QString("reported %1 ms, heard %2 ms").arg(reported).arg(heardMs)));
}

// While paused or stopped the output device is closed, so it costs nothing (SDL's disk driver, like a
// sound card, would otherwise keep writing silence in real time); Play opens it again and goes on with
// the very next sample.
void TestHeard::outputRestsWhileNothingPlays() {
    startRecording();
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_long_44100_1.mp3"), 100, 5700, 44100, 1.0, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 5900; }, 3000));
    PausePlayback(m_channel);
    const QString first = m_file;
    QThread::msleep(100); // the last buffer in flight, and the pause's fade-out
    // Where the listener was left: the end of what was heard before the pause.
    const std::int64_t pausedMs = GetPositionMs(m_channel);
    const qint64 atPause = QFileInfo(first).size();
    QThread::msleep(400);
    QCOMPARE(QFileInfo(first).size(), atPause);
    Samples before = readHeard(first);
    QVERIFY(!before.empty());

    recordInto(m_dir.filePath(QString("heard-%1-resumed.raw").arg(m_runs)));
    ResumePlayback(m_channel);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 6700; }, 3000));
    QVERIFY(fadeOutAndStop());
    const QString second = m_file;
    QThread::msleep(100);
    const qint64 atStop = QFileInfo(second).size();
    QThread::msleep(400);
    QCOMPARE(QFileInfo(second).size(), atStop);
    const Samples after = finish();

    // The two recordings put together: the tone goes on without a gap and without a step larger than
    // its own, and the burst at 6.5 s comes exactly as far after the pause as it lay in the file.
    before.resize(size_t(lastSound(before) + 1));
    const qsizetype resumedAt = qsizetype(before.size());
    // SDL's thread may write one buffer of silence between opening the device and our unpausing it, when
    // the machine is busy; beyond that the sound must come at once.
    const qsizetype firstHeard = firstSound(after);
    QVERIFY2(firstHeard >= 0 && firstHeard < 2 * velmora::audio::kOutputBlockFrames + 8,
             qPrintable(QString::number(firstHeard)));
    before.insert(before.end(), after.begin() + firstHeard, after.end());
    float step = 0.0f;
    for (qsizetype i = resumedAt - 200; i < resumedAt + 200; ++i) {
        step = std::max(step, std::fabs(before[size_t(i + 1)] - before[size_t(i)]));
    }
    QVERIFY2(step < 0.08f * 2.0f * 3.1416f * 440.0f / float(kRate) * 1.5f, qPrintable(QString::number(step)));
    const auto onsets = burstOnsets(before);
    QVERIFY(!onsets.empty());
    const double burstAfterResume = seconds(onsets.back() - resumedAt);
    QVERIFY2(
        std::fabs(burstAfterResume - (6.5 - pausedMs / 1000.0)) < 0.03,
        qPrintable(
            QString("burst %1 s after the resume, paused at %2 ms").arg(burstAfterResume).arg(pausedMs)));
}

void TestHeard::changesThroughTheNeutralPointDoNotClick_data() {
    QTest::addColumn<double>("tempo");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<int>("everyMs");
    QTest::newRow("tempo 1.0 <-> 1.1, 300 ms apart") << 1.1 << 0.0 << 300;
    QTest::newRow("tempo 1.0 <-> 1.1, 70 ms apart") << 1.1 << 0.0 << 70; // changes within a join
    QTest::newRow("tempo 1.0 <-> 0.9, 300 ms apart") << 0.9 << 0.0 << 300;
    QTest::newRow("pitch 0 <-> +1, 300 ms apart") << 1.0 << 1.0 << 300;
}

// A slider dragged through the middle takes the sound into and out of the stretcher: the listener
// must not hear the seam. A steady tone shows a seam as a step between neighbouring samples far
// larger than the tone's own.
void TestHeard::changesThroughTheNeutralPointDoNotClick() {
    QFETCH(double, tempo);
    QFETCH(double, pitch);
    QFETCH(int, everyMs);
    // A plain 440 Hz tone at half of full scale, 12 s, written here: no fixture is that smooth.
    const QString tone = m_dir.filePath(QStringLiteral("steady.wav"));
    if (!QFileInfo::exists(tone)) {
        QVERIFY(writeSteadyTone(tone, 12, 0.5));
    }

    startRecording();
    QVERIFY(OpenAndPlay(m_channel, tone, 100, 0, 44100, 1.0, 0.0));
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 200; }, 3000));
    for (int cycle = 0; cycle < 6; ++cycle) {
        SetTempo(m_channel, tempo);
        SetPitch(m_channel, pitch);
        QThread::msleep(static_cast<unsigned long>(everyMs));
        SetTempo(m_channel, 1.0);
        SetPitch(m_channel, 0.0);
        QThread::msleep(static_cast<unsigned long>(everyMs));
    }
    // What was queued at the last change has been heard, and some more.
    QThread::msleep(600);
    QVERIFY(fadeOutAndStop());
    const Samples heard = finish();

    const qsizetype begin = firstSound(heard) + qsizetype(kRate * 0.15); // after the fade-in
    const qsizetype end = lastSound(heard) - qsizetype(kRate * 0.15);    // before the fade-out
    QVERIFY(end - begin > qsizetype(kRate * 12 * everyMs / 1000.0));
    const Place step = largestStep(heard, begin, end);
    QVERIFY2(step.value < 1.25f * toneStep(0.5),
             qPrintable(QString("a step of %1 (the tone's own is %2) at %3 s")
                            .arg(step.value)
                            .arg(toneStep(0.5))
                            .arg(seconds(step.at))));
}

QTEST_GUILESS_MAIN(TestHeard)
#include "tst_heard.moc"
