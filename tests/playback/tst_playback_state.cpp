// The playback wrappers against the real engine, in real time on SDL's dummy driver: the state cycle,
// pause and resume, fading out, the end of a file, bad files and handles that name nothing.
#include "common/preferences.h"
#include "playback/engine/engine.h"
#include "playback/uplayback.h"
#include "playbacktest.h"
#include "testhome.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

using namespace velmora;
using namespace velmora::test;

// Qt Test runs these private slots in the order declared: initTestCase once before all,
// cleanupTestCase once after all, and cleanup after each test function and each of its data rows.
// So every test begins with no channel of its own and PlaybackState back at psStopped.
class TestPlaybackState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void initialStateIsStopped();
    void startingThenPlaying();
    void pauseAndResumeKeepThePosition();
    void deviceRunsOnlyWhileSomethingPlays();
    void fadeOutStops_data();
    void fadeOutStops();
    void resumeAfterFadeOutStaysStopped_data();
    void resumeAfterFadeOutStaysStopped();
    void endOfFileStops();
    void stopIsTold_data();
    void stopIsTold();
    void soundOutputLeavesTheEndSignalsAlone();
    void openFailsWithoutAStream_data();
    void openFailsWithoutAStream();
    void openFailsWithoutOutput();
    void outputFailureGivesTheSoundSystemsText();
    void callsOnDeadHandlesAreHarmless_data();
    void callsOnDeadHandlesAreHarmless();
    void staleHandleNeverNamesANewStream();
    void seekLatencyIsRecorded();
    void libraryVersionsMatch();

private:
    // Opens a file and waits for the start detection to see it playing.
    TChannelHandle startPlaying(const QString& name, std::int64_t posMs);

    std::unique_ptr<TestHome> m_home;
    // The channel that cleanup() frees. Tests that free the stream themselves, or have seen
    // CheckStopped report its stop, set it back to 0 so that cleanup is not handed a spent handle.
    TChannelHandle m_channel = 0;
};

// InitSoundOutput returns an empty string on success and the sound system's own error text on
// failure, as outputFailureGivesTheSoundSystemsText shows. PrescanEnabled is switched off before
// any file is opened.
void TestPlaybackState::initTestCase() {
    m_home = std::make_unique<TestHome>();
    PrescanEnabled = false;
    QCOMPARE(InitSoundOutput(), QString());
}

void TestPlaybackState::cleanupTestCase() {
    FreeSoundOutput();
}

// FreeStream(0) does nothing (callsOnDeadHandlesAreHarmless checks it). The state is reset by hand
// because several tests leave it playing or paused, or set it to psPaused themselves, and later
// tests assume psStopped.
void TestPlaybackState::cleanup() {
    FreeStream(m_channel);
    m_channel = 0;
    PlaybackState = psStopped;
}

// Returns 0 in two cases: the open fails, or CheckPlaying does not report playing within 2 s. In
// the second case the stream is freed first, so nothing keeps playing into the next test.
TChannelHandle TestPlaybackState::startPlaying(const QString& name, std::int64_t posMs) {
    TChannelHandle ch = 0;
    if (!OpenAndPlay(ch, fixture(name), 100, posMs, 44100, 1.0, 0.0)) {
        return 0;
    }
    if (!waitFor([&] { return CheckPlaying(ch); }, 2000)) {
        FreeStream(ch);
        return 0;
    }
    return ch;
}

// This runs first, so no test has moved the state yet. It also pins the enum's numbering (starting
// 0, stopped 1, playing 2, paused 3); reordering the values fails here.
void TestPlaybackState::initialStateIsStopped() {
    QCOMPARE(PlaybackState, psStopped);
    QCOMPARE(int(psStarting), 0);
    QCOMPARE(int(psStopped), 1);
    QCOMPARE(int(psPlaying), 2);
    QCOMPARE(int(psPaused), 3);
}

// OpenAndPlay leaves the state at psStarting. A CheckStopped call during start-up neither reports
// a stop nor moves the state. Only after CheckPlaying reports playing is the state psPlaying, and
// the position must then pass 200 ms within 2 s to prove the audio advances.
void TestPlaybackState::startingThenPlaying() {
    QVERIFY(OpenAndPlay(m_channel, fixture("tone_cbr_44100_2.mp3"), 80, 0, 44100, 1.0, 0.0));
    QVERIFY(m_channel != 0);
    QCOMPARE(PlaybackState, psStarting);
    QVERIFY(!CheckStopped(m_channel));
    QCOMPARE(PlaybackState, psStarting);

    QVERIFY(waitFor([&] { return CheckPlaying(m_channel); }, 2000));
    QCOMPARE(PlaybackState, psPlaying);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) > 200; }, 2000));
    QVERIFY(!CheckStopped(m_channel));
}

// A paused or stopped player closes the output device (SDL's thread would wake for every buffer),
// and a play opens it again however quickly the two follow each other.
void TestPlaybackState::deviceRunsOnlyWhileSomethingPlays() {
    m_channel = startPlaying("tone_long_44100_1.mp3", 0);
    QVERIFY(m_channel != 0);
    QVERIFY(audio::outputDeviceRunning());

    PausePlayback(m_channel);
    QVERIFY(waitFor([] { return !audio::outputDeviceRunning(); }, 3000));

    // Five resume/pause pairs with no wait between them, then a last resume. The device must still
    // come up, and the position must grow by 200 ms, so the reopened device really pulls audio.
    for (int i = 0; i < 5; ++i) {
        ResumePlayback(m_channel);
        PausePlayback(m_channel);
    }
    ResumePlayback(m_channel);
    QVERIFY(waitFor([] { return audio::outputDeviceRunning(); }, 3000));
    const std::int64_t resumed = GetPositionMs(m_channel);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= resumed + 200; }, 3000));

    // With no channel left, the device closes again.
    FreeStream(m_channel);
    m_channel = 0;
    QVERIFY(waitFor([] { return !audio::outputDeviceRunning(); }, 3000));
}

// Starting at 5000 ms and waiting until 5300 ms puts the pause in the middle of the file. The
// paused position must lie in [5300, 7000).
void TestPlaybackState::pauseAndResumeKeepThePosition() {
    m_channel = startPlaying("tone_long_44100_1.mp3", 5000);
    QVERIFY(m_channel != 0);
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= 5300; }, 3000));

    PausePlayback(m_channel);
    QCOMPARE(PlaybackState, psPaused);
    // On a paused channel CheckPlaying returns false but leaves psPaused in place; CheckStopped
    // later confirms that paused is not stopped.
    QVERIFY(!CheckPlaying(m_channel));
    QCOMPARE(PlaybackState, psPaused);
    const std::int64_t paused = GetPositionMs(m_channel);
    QVERIFY2(paused >= 5300 && paused < 7000, qPrintable(QString::number(paused)));

    // 300 ms of waiting with an unchanged position proves the position freezes while paused.
    QThread::msleep(300);
    QCOMPARE(GetPositionMs(m_channel), paused);
    QVERIFY(!CheckStopped(m_channel));

    ResumePlayback(m_channel);
    QCOMPARE(PlaybackState, psPlaying);
    const std::int64_t resumed = GetPositionMs(m_channel);
    QVERIFY2(qAbs(resumed - paused) <= 20, qPrintable(QString("%1 vs %2").arg(resumed).arg(paused)));
    // And it goes on from there.
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) >= paused + 200; }, 2000));
    // The upper bound catches a resume that jumps ahead instead of going on from the paused place.
    QVERIFY(GetPositionMs(m_channel) < paused + 2000);
}

void TestPlaybackState::fadeOutStops_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("volumeChanged");
    QTest::newRow("from playing") << false << false;
    QTest::newRow("from paused") << true << false;
    // The user moving the volume during the fade must not keep the stream from stopping.
    QTest::newRow("volume changed during the fade") << false << true;
}

void TestPlaybackState::fadeOutStops() {
    QFETCH(bool, paused);
    QFETCH(bool, volumeChanged);
    m_channel = startPlaying("tone_long_44100_1.mp3", 0);
    QVERIFY(m_channel != 0);
    QThread::msleep(150);
    if (paused) {
        PausePlayback(m_channel);
        QThread::msleep(100);
    }
    const TPlaybackState before = PlaybackState;
    FadeOutAndStop(m_channel);
    // Taken in seconds right after the fade is asked for, as the baseline for how much is heard
    // after it.
    const double fadeBegan = audio::position(m_channel);
    QCOMPARE(PlaybackState, before); // the fade itself changes nothing
    if (volumeChanged) {
        QThread::msleep(30);
        SetVolume(m_channel, 70);
    }
    // Waits up to 5 s on the engine's own activity; the wrapper's PlaybackState is checked only
    // afterwards, through CheckStopped.
    QVERIFY(waitFor([&] { return audio::activity(m_channel) == audio::Activity::Stopped; }, 5000));
    // What was heard from the fade on: nothing while paused; while playing the fade's 100 ms, counted from
    // the block the output takes it in, and the block being heard when it was asked for.
    const double heard = audio::position(m_channel) - fadeBegan;
    const double block = audio::kOutputBlockFrames / double(audio::kOutputRate);
    const double most = paused ? 0.0 : 0.1 + 3 * block;
    QVERIFY2(heard >= 0.0 && heard <= most,
             qPrintable(QString("%1 s heard, at most %2 s").arg(heard).arg(most)));
    QVERIFY(CheckStopped(m_channel));
    QCOMPARE(PlaybackState, psStopped);
    // The stream is gone with it.
    QVERIFY(!CheckPlaying(m_channel));
    // Once the stream is gone its handle reads position 0, the same as handle 0.
    QCOMPARE(GetPositionMs(m_channel), std::int64_t(0));
    QCOMPARE(audio::activity(m_channel), audio::Activity::Stopped);
}

// 7 delays × 2 starting states gives 14 rows. The delays run from 20 to 250 ms, either side of the
// fade's 100 ms, so the resume lands before the fade ends, near its end, and after it.
void TestPlaybackState::resumeAfterFadeOutStaysStopped_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("delayMs");
    for (const int delay : {20, 60, 100, 130, 160, 200, 250}) {
        QTest::addRow("playing, resumed after %d ms", delay) << false << delay;
        QTest::addRow("paused, resumed after %d ms", delay) << true << delay;
    }
}

// Stop (or Next, Previous) fades the stream out; Play pressed during or just after the fade must not
// bring the faded stream back as a silent "playing" one: it stops, and the stop detection sees it.
void TestPlaybackState::resumeAfterFadeOutStaysStopped() {
    QFETCH(bool, paused);
    QFETCH(int, delayMs);
    m_channel = startPlaying("tone_long_44100_1.mp3", 0);
    QVERIFY(m_channel != 0);
    if (paused) {
        PausePlayback(m_channel);
    }
    FadeOutAndStop(m_channel);
    QThread::msleep(static_cast<unsigned long>(delayMs));
    ResumePlayback(m_channel);
    // A negative result is read as "never stopped within 1.5 s".
    const qint64 took = msUntil([&] { return CheckStopped(m_channel); }, 1500);
    QVERIFY2(took >= 0, "the channel plays on after its fade-out");
    QCOMPARE(PlaybackState, psStopped);
    // The stop detection has taken the stream, so cleanup is handed 0.
    m_channel = 0;
}

void TestPlaybackState::soundOutputLeavesTheEndSignalsAlone() {
    // A session that logs out sends SIGTERM: the sound system must not take it over (SDL's own handler
    // only queues an event that nobody reads, and the program would run on).
    FreeSoundOutput();
    // Both handlers are first set to SIG_DFL and the old ones saved. Whatever InitSoundOutput
    // installs then shows as something other than SIG_DFL.
    struct sigaction old[2] = {};
    const int ends[2] = {SIGTERM, SIGINT};
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int i = 0; i < 2; ++i) {
        sigaction(ends[i], &dfl, &old[i]);
    }
    const QString error = InitSoundOutput();
    struct sigaction now[2] = {};
    // The saved handlers go back while `now` captures what InitSoundOutput left. This happens
    // before any check, because a failed QCOMPARE returns at once and would otherwise leave the
    // process's handlers changed.
    for (int i = 0; i < 2; ++i) {
        sigaction(ends[i], &old[i], &now[i]);
    }
    QCOMPARE(error, QString());
    QVERIFY(now[0].sa_handler == SIG_DFL);
    QVERIFY(now[1].sa_handler == SIG_DFL);
}

// Starting 2600 ms into the file lets its end arrive within the 2 s wait.
void TestPlaybackState::endOfFileStops() {
    m_channel = startPlaying("tone_cbr_44100_2.mp3", 2600);
    QVERIFY(m_channel != 0);
    QVERIFY(waitFor([&] { return CheckStopped(m_channel); }, 2000));
    QCOMPARE(PlaybackState, psStopped);
}

void TestPlaybackState::stopIsTold_data() {
    QTest::addColumn<bool>("fadeOut");
    QTest::newRow("end of the file") << false;
    QTest::newRow("fade-out while playing") << true;
}

// Whoever waits for a stop is told of it once, without asking the channel.
void TestPlaybackState::stopIsTold() {
    QFETCH(bool, fadeOut);
    std::atomic<int> told{0};
    // `told` is atomic because the listener is not bound to run on the test thread.
    SetChannelStopListener([&told] { told.fetch_add(1); });
    // Its destructor clears the listener on every way out of the function, including an early
    // return from a failed check, so the lambda never outlives `told`.
    struct Listening {
        ~Listening() { SetChannelStopListener({}); }
    } listening;
    m_channel = startPlaying(fadeOut ? "tone_long_44100_1.mp3" : "tone_cbr_44100_2.mp3", fadeOut ? 0 : 2600);
    QVERIFY(m_channel != 0);
    if (fadeOut) {
        FadeOutAndStop(m_channel);
    }
    const bool wasTold = waitFor([&] { return told.load() > 0; }, 2000);
    // The extra 200 ms after the first call gives a second call time to arrive, so told == 1 means
    // exactly once, not merely at least once.
    QTest::qWait(200);
    QVERIFY(wasTold);
    QCOMPARE(told.load(), 1);
    QVERIFY(CheckStopped(m_channel));
    m_channel = 0;
}

void TestPlaybackState::openFailsWithoutAStream_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("empty file") << fixture("empty.mp3");
    QTest::newRow("text with an audio extension") << fixture("text.mp3");
    QTest::newRow("truncated mp3") << fixture("truncated.mp3");
    QTest::newRow("no such file") << fixture("does-not-exist.mp3");
    QTest::newRow("empty name") << QString();
}

void TestPlaybackState::openFailsWithoutAStream() {
    QFETCH(QString, path);
    // The state is preset to psPaused and the handle to a non-zero value. A failed open that
    // touched either of them shows up in the checks below.
    PlaybackState = psPaused;
    TChannelHandle ch = 12345;
    QVERIFY(!OpenAndPlay(ch, path, 100, 0, 44100, 1.0, 0.0));
    QCOMPARE(ch, TChannelHandle(0));
    QCOMPARE(PlaybackState, psPaused); // unchanged by a failed start
}

void TestPlaybackState::openFailsWithoutOutput() {
    FreeSoundOutput();
    TChannelHandle ch = 12345;
    const bool opened = OpenAndPlay(ch, fixture("tone_cbr_44100_2.mp3"), 100, 0, 44100, 1.0, 0.0);
    const TChannelHandle got = ch;
    // Output is restored before the checks for the same reason as the signal handlers: a failing
    // check returns early, and later tests need the output.
    QCOMPARE(InitSoundOutput(), QString());
    QVERIFY(!opened);
    QCOMPARE(got, TChannelHandle(0));
    QCOMPARE(PlaybackState, psStopped);
}

// The driver name is swapped only around one InitSoundOutput call and restored before checking, so
// later tests open the real dummy driver.
void TestPlaybackState::outputFailureGivesTheSoundSystemsText() {
    FreeSoundOutput();
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-sound-driver");
    const QString error = InitSoundOutput();
    qputenv("SDL_AUDIODRIVER", driver);
    QCOMPARE(InitSoundOutput(), QString());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains("driver", Qt::CaseInsensitive), qPrintable(error));
}

// Two kinds of dead handle: 0, and a real handle whose stream has faded out and been seen stopped.
void TestPlaybackState::callsOnDeadHandlesAreHarmless_data() {
    QTest::addColumn<bool>("freed");
    QTest::newRow("zero") << false;
    QTest::newRow("freed by CheckStopped") << true;
}

void TestPlaybackState::callsOnDeadHandlesAreHarmless() {
    QFETCH(bool, freed);
    TChannelHandle dead = 0;
    if (freed) {
        dead = startPlaying("tone_cbr_44100_2.mp3", 0);
        QVERIFY(dead != 0);
        FadeOutAndStop(dead);
        QVERIFY(waitFor([&] { return CheckStopped(dead); }, 1000));
    }
    // None of these calls may crash or change psStopped; the state is checked only after all of
    // them have run.
    SeekMs(dead, 1000);
    SetVolume(dead, 50);
    SetFreq(dead, 22050);
    SetTempo(dead, 1.5);
    SetPitch(dead, 2.0);
    FadeOutAndStop(dead);
    QCOMPARE(GetPositionMs(dead), std::int64_t(0));
    QVERIFY(!CheckPlaying(dead));
    QCOMPARE(PlaybackState, psStopped);
    ResumePlayback(dead);
    QCOMPARE(PlaybackState, psPlaying); // the wrappers set the state whatever the handle
    PausePlayback(dead);
    QCOMPARE(PlaybackState, psPaused);
    // Nothing plays, so the stop detection sees "stopped" and the shut-down's free does nothing.
    QVERIFY(CheckStopped(dead));
    QCOMPARE(PlaybackState, psStopped);
    // Freeing the same dead handle twice must be harmless too.
    FreeStream(dead);
    FreeStream(dead);
}

void TestPlaybackState::staleHandleNeverNamesANewStream() {
    const TChannelHandle old = startPlaying("tone_cbr_44100_2.mp3", 0);
    QVERIFY(old != 0);
    FreeStream(old);
    m_channel = startPlaying("tone_long_44100_1.mp3", 0);
    QVERIFY(m_channel != 0);
    // A freshly opened stream gets a handle different from the one just freed.
    QVERIFY(m_channel != old);

    // Every call goes to the old handle. Had any reached the new stream, it would show: a pause
    // would stop its activity, the seek to 15000 would push its position past 3000, and the fade
    // would stop it.
    PausePlayback(old);
    SetVolume(old, 0);
    SeekMs(old, 15000);
    FadeOutAndStop(old);
    FreeStream(old);
    QThread::msleep(300);
    QCOMPARE(audio::activity(m_channel), audio::Activity::Playing);
    const std::int64_t pos = GetPositionMs(m_channel);
    QVERIFY2(pos > 200 && pos < 3000, qPrintable(QString::number(pos)));
}

void TestPlaybackState::seekLatencyIsRecorded() {
    m_channel = startPlaying("tone_long_44100_1.mp3", 0);
    QVERIFY(m_channel != 0);
    // Read before the seek so the check below proves the seek recorded a new value, not one left
    // from start-up.
    const std::int64_t before = audio::lastSeekLatencyUs(m_channel);
    SeekMs(m_channel, 12000);
    QCOMPARE(GetPositionMs(m_channel), std::int64_t(12000)); // where the listener is asked to be
    QVERIFY(waitFor([&] { return GetPositionMs(m_channel) > 12050; }, 2000));
    const std::int64_t latency = audio::lastSeekLatencyUs(m_channel);
    QVERIFY(latency >= 0);
    QVERIFY(latency != before);
    // Handle 0 reports -1 rather than a latency.
    QCOMPARE(audio::lastSeekLatencyUs(0), std::int64_t(-1));
}

void TestPlaybackState::libraryVersionsMatch() {
    // Required must be two dot-separated numbers and Found three for the decoder library.
    const QRegularExpression twoPart("^\\d+\\.\\d+$");
    const QRegularExpression threePart("^\\d+\\.\\d+\\.\\d+$");
    const TLibraryVersionCheck decoder = CheckDecoderLibraryVersion();
    QVERIFY(decoder.Ok);
    QCOMPARE(decoder.Library, QStringLiteral("FFmpeg"));
    QVERIFY2(twoPart.match(decoder.Required).hasMatch(), qPrintable(decoder.Required));
    QVERIFY2(threePart.match(decoder.Found).hasMatch(), qPrintable(decoder.Found));
    const TLibraryVersionCheck tempo = CheckTempoLibraryVersion();
    QVERIFY(tempo.Ok);
    QCOMPARE(tempo.Library, QStringLiteral("SoundTouch"));
    // Found must begin with Required plus a dot, so a Required of A.B accepts A.B.C but not
    // A.BC.D.
    QVERIFY2(tempo.Found.startsWith(tempo.Required + "."), qPrintable(tempo.Found + " / " + tempo.Required));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPlaybackState)
#include "tst_playback_state.moc"
