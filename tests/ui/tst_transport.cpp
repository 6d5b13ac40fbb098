// The transport of the main window: Play/Pause, the progress tick, Stop, the end of a file and of the
// book, and the deferred commands, played by the real engine on SDL's dummy driver from a library in a
// temporary home. Previous/Next and the double click are in tst_transportwalk.

#include "audiocapture.h"
#include "common/clock.h"
#include "common/commonfuncs.h"
#include "transporttest.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/transport/transport.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

// Each slot runs on the window fixture w from TransportTest, set up afresh before it and torn down
// after it. tr(), panel() and act() reach the transport, its display and the window's actions.
class TestTransport : public velmora::test::TransportTest {
    Q_OBJECT
    // Q_OBJECT's own tr() would hide the transport's.
    using TransportTest::tr;
private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void roundHalfEven_data();
    void roundHalfEven();
    void timersAndLookAtStart();
    void streamLabels_data();
    void streamLabels();
    void selectFileStartPosition_data();
    void selectFileStartPosition();
    void selectFileOfUnplayableFileChangesNothing();
    void tickWrap_data();
    void tickWrap();
    void playStartsStoredFileAtStoredPosition();
    void playWithoutCurrentFile_data();
    void playWithoutCurrentFile();
    void progressTickStoresPositionAndTimePlayed();
    void pauseAndResume();
    void stopRewinds_data();
    void stopRewinds();
    void stopWhileStoppedDoesNothing();
    void playFallsBackOnce_data();
    void playFallsBackOnce();
    void endOfFileContinuesAndEndOfBookResets();
    void stopDetectionWakesOnlyForAStop();
    void endOfFileRemovedFromBookClearsCurrentFile();
    void commandsIgnoredWhileStarting_data();
    void commandsIgnoredWhileStarting();
    void twoCommandsInOneFadeOut_data();
    void twoCommandsInOneFadeOut();
    void secondCommandInFadeOutCountsNoTimeTwice();
};

// Ties go to the even neighbour on both signs, so 2.5 gives 2 and −3.5 gives −4. Values off a tie
// round as usual, and 1e30, beyond the range of qint64, is held at its maximum. The 127.5 and
// 128.5 pair is the case the bitrate labels meet.
void TestTransport::roundHalfEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("2.5 to even 2") << 2.5 << qint64(2);
    QTest::newRow("3.5 to even 4") << 3.5 << qint64(4);
    QTest::newRow("127.5 to 128") << 127.5 << qint64(128);
    QTest::newRow("128.5 to 128") << 128.5 << qint64(128);
    QTest::newRow("-2.5 to -2") << -2.5 << qint64(-2);
    QTest::newRow("-3.5 to -4") << -3.5 << qint64(-4);
    QTest::newRow("1.4999 down") << 1.4999 << qint64(1);
    QTest::newRow("1.5001 up") << 1.5001 << qint64(2);
    QTest::newRow("-44.33 to -44") << -44.33 << qint64(-44);
    QTest::newRow("0") << 0.0 << qint64(0);
    QTest::newRow("huge is held") << 1e30 << std::numeric_limits<qint64>::max();
}

void TestTransport::roundHalfEven() {
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
}

// A fresh book has its file selected but not playing. The three timers have their fixed intervals
// in milliseconds and none of them runs, the action shows Play with the start hint, and the seek
// controls are off.
void TestTransport::timersAndLookAtStart() {
    StartWithBook({Short1}, 0);
    QCOMPARE(tr().tmrProgress.interval(), 300);
    QCOMPARE(tr().tmrStopDetection.interval(), 100);
    QCOMPARE(tr().tmrStartDetection.interval(), 120);
    QVERIFY(!tr().tmrProgress.isActive());
    QVERIFY(!tr().tmrStopDetection.isActive());
    QVERIFY(!tr().tmrStartDetection.isActive());
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
    w.CheckSeekControls(false);
}

void TestTransport::streamLabels_data() {
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<quint32>("frames");
    QTest::addColumn<quint32>("junk");
    QTest::addColumn<QString>("bitrateText");
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<QString>("channelsText");
    // 5 s of 8-bit mono at 7999 Hz in 79,687 bytes: 127,499.2 bits/s, reported as 127,500; 127.5 kbps
    // rounds to the even 128.
    QTest::newRow("127,500 bits/s") << 7999u << 1u << 8u << 39995u << 39640u << "128 kbps"
                                    << "7999 Hz"
                                    << "Mono";
    // 5 s of 16-bit mono at 8000 Hz in 80,312 bytes: 128,500 bits/s; 128.5 kbps rounds to the even 128.
    QTest::newRow("128,500 bits/s") << 8000u << 1u << 16u << 40000u << 260u << "128 kbps"
                                    << "8000 Hz"
                                    << "Mono";
    // 1 s of 16-bit audio at 8000 Hz: 352 + 128,000 bits/s per channel.
    QTest::newRow("stereo") << 8000u << 2u << 16u << 8000u << 0u << "256 kbps"
                            << "8000 Hz"
                            << "Stereo";
    // Four channels give 512,000 bits/s of samples plus the 352, which rounds away to 512 kbps.
    // Six and eight channels are named 5.1 and 7.1.
    QTest::newRow("4 channels") << 8000u << 4u << 16u << 8000u << 0u << "512 kbps"
                                << "8000 Hz"
                                << "4 channels";
    QTest::newRow("6 channels") << 8000u << 6u << 16u << 8000u << 0u << "768 kbps"
                                << "8000 Hz"
                                << "5.1 channels";
    QTest::newRow("8 channels") << 8000u << 8u << 16u << 8000u << 0u << "1024 kbps"
                                << "8000 Hz"
                                << "7.1 channels";
}

// The file is written into the temporary home with the given format and filler bytes. The book is
// empty, so the stream labels start hidden, and SelectFile stores 77 as the current file ID
// although no file in the book has it.
void TestTransport::streamLabels() {
    QFETCH(quint32, rate);
    QFETCH(quint32, channels);
    QFETCH(quint32, bits);
    QFETCH(quint32, frames);
    QFETCH(quint32, junk);
    QFETCH(QString, bitrateText);
    QFETCH(QString, rateText);
    QFETCH(QString, channelsText);

    const QString path = w.home().root() + QStringLiteral("/probe.wav");
    QVERIFY(velmora::test::WriteWav(
        path, {.rate = rate, .channels = channels, .bits = bits, .frames = frames, .junkBytes = junk}));
    StartWithBook({});
    QVERIFY(panel().sslBitrate->isHidden());

    QVERIFY(tr().SelectFile(77, path, 0));
    QCOMPARE(panel().sslBitrate->text(), bitrateText);
    QCOMPARE(panel().sslSampleRate->text(), rateText);
    QCOMPARE(panel().sslChannels->text(), channelsText);
    QVERIFY(!panel().sslBitrate->isHidden());
    QVERIFY(!panel().sslSampleRate->isHidden());
    QVERIFY(!panel().sslChannels->isHidden());
    QCOMPARE(w.state().Player.OrigFreq, rate);
    // Duration is in whole milliseconds, frames × 1000 / rate. In the first row that is 39,995 ×
    // 1000 / 7999 = 5000.
    QCOMPARE(w.state().Player.DurationMs, qint64(frames) * 1000 / rate);
    QCOMPARE(w.state().Player.CurFileID, 77);
    QCOMPARE(w.state().Player.CurFilePath, path);
    // The now-playing label shows the file name without its folder.
    QCOMPARE(panel().sslNowPlaying->text(), QStringLiteral("probe.wav"));
}

// The slider and time label show whole seconds rounded half to even: 1500 ms gives 2, 2500 ms
// gives 2 and 3500 ms gives 4. Past the end of the 20-second file both show 20. Count-down mode
// shows what remains, so 20 − 10 appears as -0:10.
void TestTransport::selectFileStartPosition_data() {
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("timeText");
    QTest::newRow("from the start") << qint64(0) << false << 0 << "0:00";
    QTest::newRow("1,500 ms rounds to 2") << qint64(1500) << false << 2 << "0:02";
    QTest::newRow("2,500 ms rounds to 2") << qint64(2500) << false << 2 << "0:02";
    QTest::newRow("3,500 ms rounds to 4") << qint64(3500) << false << 4 << "0:04";
    QTest::newRow("beyond the end is held at the end") << qint64(25000) << false << 20 << "0:20";
    QTest::newRow("count-down at 10 s of 20 s") << qint64(10000) << true << 10 << "-0:10";
    QTest::newRow("count-down at the start") << qint64(0) << true << 0 << "-0:20";
}

// The count-down mode is set before selecting, so the first formatting of the time already uses
// it.
void TestTransport::selectFileStartPosition() {
    QFETCH(qint64, startMs);
    QFETCH(bool, countdown);
    QFETCH(int, slider);
    QFETCH(QString, timeText);

    StartWithBook({});
    act("miCountdownMode")->setChecked(countdown);
    QVERIFY(tr().SelectFile(5, Fixture(Long), startMs));
    QCOMPARE(w.state().Player.DurationSecs, 20);
    QCOMPARE(panel().ssTrackPos->MaxValue(), 20);
    QCOMPARE(panel().ssTrackPos->Value(), slider);
    QCOMPARE(panel().sslProgressTime->text(), timeText);
    // StartPosMs keeps the requested value even past the end, where the slider is held at 20.
    QCOMPARE(w.state().Player.StartPosMs, startMs);
    // Once SelectFile returns, setting the slider from the program has left this flag lowered.
    QVERIFY(!w.state().Player.SliderSetByProgram);
    // Seek controls wait for the start of playback.
    w.CheckSeekControls(false);
}

// StartWithBook returns the book ID. Here it selects the first file, Long, at 4000 ms. SelectFile
// on the text fixture fails, and the ID, path, position, duration, slider and label all stay those
// of Long.
void TestTransport::selectFileOfUnplayableFileChangesNothing() {
    const std::int32_t id = StartWithBook({Long, Short1}, 0, 4000);
    const std::int32_t fileID = Files(id).at(0);
    QCOMPARE(w.state().Player.CurFileID, fileID);
    const QString nowPlaying = panel().sslNowPlaying->text();

    QVERIFY(!tr().SelectFile(99, Fixture(Text), 0));
    QCOMPARE(w.state().Player.CurFileID, fileID);
    QCOMPARE(w.state().Player.CurFilePath, Fixture(Long));
    QCOMPARE(w.state().Player.StartPosMs, qint64(4000));
    QCOMPARE(w.state().Player.DurationSecs, 20);
    QCOMPARE(panel().ssTrackPos->Value(), 4);
    QCOMPARE(panel().sslNowPlaying->text(), nowPlaying);
}

// The tick count is an unsigned 32-bit value, so the time added is the difference modulo 2^32.
// From 4,294,967,000 to 200 is 296 up to the wrap plus 200, which is 496 ms.
void TestTransport::tickWrap_data() {
    QTest::addColumn<quint32>("lastTick");
    QTest::addColumn<quint32>("now");
    QTest::addColumn<qint64>("added");
    QTest::newRow("wrapped: 4,294,967,000 to 200") << 4294967000u << 200u << qint64(496);
    QTest::newRow("wrapped by one") << 4294967295u << 0u << qint64(1);
    QTest::newRow("plain") << 1000u << 1500u << qint64(500);
    QTest::newRow("no time") << 7u << 7u << qint64(0);
}

void TestTransport::tickWrap() {
    QFETCH(quint32, lastTick);
    QFETCH(quint32, now);
    QFETCH(qint64, added);

    const std::int32_t id = StartWithBook({Short1});
    // The clock reports now as its tick count, and LastTick is set straight on the player. One
    // AddTimePlayed call therefore adds exactly the difference, both to the book and to the
    // library total.
    TestClock clock(QDateTime::currentDateTime(), now);
    w.state().Player.LastTick = lastTick;
    tr().AddTimePlayed();
    QCOMPARE(BookTimePlayed(id), added);
    QCOMPARE(dmMain->GetTotalTimePlayed(), added);
}

// The book resumes at its second file, Long, 12 s in.
void TestTransport::playStartsStoredFileAtStoredPosition() {
    const std::int32_t id = StartWithBook({Short1, Long}, 1, 12000);
    const std::int32_t longID = Files(id).at(1);
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(panel().ssTrackPos->Value(), 12);

    act("actPlayPause")->trigger();
    // The trigger may already have seen the channel start, so either state is accepted.
    QVERIFY(PlaybackState == psStarting || PlaybackState == psPlaying);
    // The playing look comes with the start, before the channel is seen playing.
    CheckLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));
    w.CheckSeekControls(true);
    // Progress and stop detection start with the trigger. The start detection stops once the
    // channel plays.
    QVERIFY(tr().tmrProgress.isActive());
    QVERIFY(tr().tmrStopDetection.isActive());

    QTRY_COMPARE(PlaybackState, psPlaying);
    QTRY_VERIFY(!tr().tmrStartDetection.isActive());
    QVERIFY(tr().tmrProgress.isActive());
    QVERIFY(tr().tmrStopDetection.isActive());
    const qint64 pos = GetPositionMs(w.state().Player.Channel);
    // The window runs from just under 12 s to a few seconds on, because the engine keeps playing
    // while the test waits.
    QVERIFY2(pos >= 11900 && pos < 15000, qPrintable(QString::number(pos)));
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(longID));
    // The tick stores the position from where it started on.
    QTRY_VERIFY(w.BookField(id, "AbookPos").toLongLong() > 12000);
}

// The text fixture does not probe and is passed over.
void TestTransport::playWithoutCurrentFile_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("expected"); // -1: nothing starts
    QTest::newRow("first probeable file") << QStringList{Text, Short1, Long} << 1;
    QTest::newRow("the first file") << QStringList{Long, Short1} << 0;
    QTest::newRow("nothing probes") << QStringList{Text, QStringLiteral("empty.mp3")} << -1;
    QTest::newRow("empty book") << QStringList{} << -1;
}

void TestTransport::playWithoutCurrentFile() {
    QFETCH(QStringList, files);
    QFETCH(int, expected);

    // Without a stored file the book has no current file (-1). Play picks the first file that
    // probes and stores it as the book's current file.
    const std::int32_t id = StartWithBook(files);
    QCOMPARE(w.state().Player.CurFileID, -1);
    act("actPlayPause")->trigger();
    if (expected < 0) {
        QCOMPARE(PlaybackState, psStopped);
        QCOMPARE(w.state().Player.CurFileID, -1);
        // NULL is how BookField reads an empty field.
        QCOMPARE(w.BookField(id, "AbookFileID"), QStringLiteral("NULL"));
        CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
        QVERIFY(!tr().tmrProgress.isActive());
        return;
    }
    const std::int32_t fileID = Files(id).at(expected);
    QCOMPARE(w.state().Player.CurFileID, fileID);
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(fileID));
    QTRY_COMPARE(PlaybackState, psPlaying);
    // A file picked this way starts from its beginning, less than 1.5 s in.
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
}

void TestTransport::progressTickStoresPositionAndTimePlayed() {
    const std::int32_t id = StartWithBook({Long}, 0, 5000);
    // The test clock drives the tick count, so time played advances only by what Advance adds.
    TestClock clock;
    QVERIFY(w.PlayAndWait());
    clock.Advance(900);
    // Time played is what the tick count says, not how many ticks ran.
    QTRY_COMPARE(BookTimePlayed(id), qint64(900));
    QCOMPARE(dmMain->GetTotalTimePlayed(), qint64(900));
    // The stored position moves at least 300 ms past the stored 5 s as real playback goes on.
    QTRY_VERIFY(w.BookField(id, "AbookPos").toLongLong() >= 5300);
    // Slider and time label follow the position.
    const int secs = panel().ssTrackPos->Value();
    QVERIFY(secs >= 5);
    QCOMPARE(panel().sslProgressTime->text(), FormatSeconds(secs));
    clock.Advance(450);
    // Time played adds up: 900 ms and then 450 ms more make 1350.
    QTRY_COMPARE(BookTimePlayed(id), qint64(1350));
}

// Real waiting moves the stream past 2 s, while the 700 ms advanced on the clock is the time
// played that is counted.
void TestTransport::pauseAndResume() {
    const std::int32_t id = StartWithBook({Long}, 0, 2000);
    TestClock clock;
    QVERIFY(w.PlayAndWait());
    const TChannelHandle channel = w.state().Player.Channel;
    QTest::qWait(400);
    clock.Advance(700);

    // Pausing counts the 700 ms at once, checked without waiting, and stores the exact paused
    // position. Progress stops while the stop detection keeps running.
    act("actPlayPause")->trigger();
    QCOMPARE(PlaybackState, psPaused);
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Resume the playback"));
    w.CheckSeekControls(true);
    QVERIFY(!tr().tmrProgress.isActive());
    QVERIFY(tr().tmrStopDetection.isActive());
    QCOMPARE(BookTimePlayed(id), qint64(700));
    const qint64 pausedAt = GetPositionMs(channel);
    QVERIFY(pausedAt > 2000);
    QCOMPARE(w.BookField(id, "AbookPos").toLongLong(), pausedAt);

    // Nothing is counted or moves while paused.
    clock.Advance(60000);
    QTest::qWait(500);
    QCOMPARE(BookTimePlayed(id), qint64(700));
    QCOMPARE(GetPositionMs(channel), pausedAt);
    QCOMPARE(PlaybackState, psPaused);

    // Resuming keeps the same channel, and 300 more clock milliseconds bring the total to 1000.
    act("actPlayPause")->trigger();
    QCOMPARE(PlaybackState, psPlaying);
    CheckLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));
    QVERIFY(tr().tmrProgress.isActive());
    QCOMPARE(w.state().Player.Channel, channel); // resumed, not opened again
    clock.Advance(300);
    QTRY_COMPARE(BookTimePlayed(id), qint64(1000));
    QTRY_VERIFY(GetPositionMs(channel) > pausedAt);
    // The position goes on from the pause point rather than jumping ahead.
    QVERIFY(GetPositionMs(channel) < pausedAt + 3000);
}

// Runs once from playing and once from paused, each entered through EnterState by its row's name.
void TestTransport::stopRewinds_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("playing") << "playing";
    QTest::newRow("paused") << "paused";
}

void TestTransport::stopRewinds() {
    QFETCH(QString, state);
    const std::int32_t id = StartWithBook({Short1, Long}, 1, 8000);
    const std::int32_t longID = Files(id).at(1);
    TestClock clock;
    QVERIFY(w.EnterState(state));
    // 250 ms pass on the clock before Stop, and only a playing stream counts them.
    clock.Advance(250);
    const qint64 playedBefore = BookTimePlayed(id);

    act("actStop")->trigger();
    // Deferred: the stream fades out first.
    QVERIFY(w.state().Pending.StopRequested);
    // Until the fade ends, the state stays the one Stop came from, and the progress timer is
    // already off.
    QCOMPARE(PlaybackState, state == QLatin1String("playing") ? psPlaying : psPaused);
    QVERIFY(!tr().tmrProgress.isActive());
    if (state == QLatin1String("playing")) {
        QCOMPARE(BookTimePlayed(id), playedBefore + 250);
    } else {
        QCOMPARE(BookTimePlayed(id), playedBefore);
    }

    // Once stopped, the player rewinds: slider and time go to 0, the file stays current, and the
    // book's stored position is written as 0.
    QTRY_COMPARE(PlaybackState, psStopped);
    QVERIFY(!w.state().Pending.StopRequested);
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
    w.CheckSeekControls(false);
    QCOMPARE(panel().ssTrackPos->Value(), 0);
    QCOMPARE(panel().sslProgressTime->text(), QStringLiteral("0:00"));
    QCOMPARE(panel().sslNowPlaying->text(), Long);
    QVERIFY(!tr().tmrProgress.isActive());
    QVERIFY(!tr().tmrStopDetection.isActive());
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.state().Player.StartPosMs, qint64(0));
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(longID));
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("0"));

    // The next Play starts the same file from 0.
    QVERIFY(w.PlayAndWait());
    QCOMPARE(w.state().Player.CurFileID, longID);
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
}

void TestTransport::stopWhileStoppedDoesNothing() {
    const std::int32_t id = StartWithBook({Long}, 0, 8000);
    // Stop when already stopped raises no flag. The wait gives any deferred work time to run, and
    // the stored 8 s position survives.
    act("actStop")->trigger();
    QVERIFY(!w.state().Pending.StopRequested);
    QTest::qWait(250);
    QCOMPARE(panel().ssTrackPos->Value(), 8);
    QCOMPARE(w.state().Player.StartPosMs, qint64(8000));
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("8000"));
}

void TestTransport::playFallsBackOnce_data() {
    QTest::addColumn<QStringList>("files"); // "gone" is the current file, spoilt after it was probed
    QTest::addColumn<int>("expected");      // -1: nothing starts
    // The broken file fails, and Play moves forward to the next file that probes. With only the
    // text fixture after it, nothing starts, and the Short1 before it is not tried.
    QTest::newRow("the next file") << QStringList{Long, "gone", Short1, Short2} << 2;
    QTest::newRow("the next probeable file") << QStringList{"gone", Text, Short2} << 2;
    QTest::newRow("nothing after it") << QStringList{Short1, "gone", Text} << -1;
}

void TestTransport::playFallsBackOnce() {
    QFETCH(QStringList, files);
    QFETCH(int, expected);

    // A copy of Short1 in the home can be deleted without touching the fixtures. It replaces the
    // "gone" placeholder, and the book resumes there at 1.5 s.
    const QString gone = w.home().root() + QStringLiteral("/gone.mp3");
    QVERIFY(QFile::copy(Fixture(Short1), gone));
    const int current = static_cast<int>(files.indexOf(QStringLiteral("gone")));
    files[current] = gone;
    const std::int32_t id = StartWithBook(files, current, 1500);
    const std::int32_t goneID = Files(id).at(current);
    QCOMPARE(w.state().Player.CurFileID, goneID); // it probed at load

    // The file goes bad before Play.
    QVERIFY(QFile::remove(gone));
    act("actPlayPause")->trigger();

    // When nothing starts, the book still holds the broken file at 1500 ms.
    if (expected < 0) {
        QCOMPARE(PlaybackState, psStopped);
        QCOMPARE(w.state().Player.CurFileID, goneID);
        QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(goneID));
        QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("1500"));
        CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
        QVERIFY(!tr().tmrProgress.isActive());
        return;
    }
    const std::int32_t expectedID = Files(id).at(expected);
    QCOMPARE(w.state().Player.CurFileID, expectedID);
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(expectedID));
    QTRY_COMPARE(PlaybackState, psPlaying);
    // The fallback file starts from its beginning, not from the 1.5 s stored for the broken one.
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
    CheckLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));
}

// The first file resumes at 2.4 s, and the middle file is the text fixture.
void TestTransport::endOfFileContinuesAndEndOfBookResets() {
    const std::int32_t id = StartWithBook({Short1, Text, Short2}, 0, 2400);
    const QList<std::int32_t> ids = Files(id);
    QVERIFY(w.PlayAndWait());
    QCOMPARE(w.state().Player.CurFileID, ids.at(0));

    // The end of the first file: the unplayable one is passed over, the third plays from 0 and is
    // stored as the book's current file.
    QTRY_COMPARE_WITH_TIMEOUT(w.state().Player.CurFileID, ids.at(2), 5000);
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(ids.at(2)));
    QTRY_COMPARE(PlaybackState, psPlaying);
    QVERIFY(GetPositionMs(w.state().Player.Channel) < 1500);
    QCOMPARE(panel().sslNowPlaying->text(), Short2);
    CheckLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));

    // Near the end of the last file: the end of the book.
    SeekMs(w.state().Player.Channel, 2500);
    // The end of the book stops and rewinds, but it keeps that last file as the current one.
    QTRY_COMPARE_WITH_TIMEOUT(PlaybackState, psStopped, 5000);
    QCOMPARE(w.state().Player.CurFileID, ids.at(2));
    QCOMPARE(w.BookField(id, "AbookFileID"), QString::number(ids.at(2)));
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("0"));
    QCOMPARE(w.state().Player.StartPosMs, qint64(0));
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
    w.CheckSeekControls(false);
    QCOMPARE(panel().ssTrackPos->Value(), 0);
    QCOMPARE(panel().sslProgressTime->text(), QStringLiteral("0:00"));
    QCOMPARE(panel().sslNowPlaying->text(), Short2);
    QVERIFY(!tr().tmrProgress.isActive());
    QVERIFY(!tr().tmrStopDetection.isActive());
    QVERIFY(!tr().tmrStartDetection.isActive());
}

// The stop detection is on from the start, but a steady stream never wakes it: the engine tells of the
// end of a file, and only a fade-out (which may end while paused, where nothing tells) is polled for.
void TestTransport::stopDetectionWakesOnlyForAStop() {
    const std::int32_t id = StartWithBook({Long, Short2}, 0, 0);
    const QList<std::int32_t> ids = Files(id);
    QVERIFY(w.PlayAndWait());
    // The spy counts each timeout. After 0.6 s of steady play it has seen none, although the timer
    // is active and not polling.
    QSignalSpy checks(&tr().tmrStopDetection, &StopDetectionTimer::timeout);
    QTest::qWait(600);
    QVERIFY(tr().tmrStopDetection.isActive());
    QVERIFY(!tr().tmrStopDetection.IsPolling());
    QCOMPARE(checks.count(), 0);

    // The end of the file is told, and the book goes on with the next one.
    SeekMs(w.state().Player.Channel, 19500);
    QTRY_COMPARE_WITH_TIMEOUT(w.state().Player.CurFileID, ids.at(1), 5000);
    // The end the engine told of wakes the detection at least once.
    QVERIFY(checks.count() >= 1);
    QTRY_COMPARE(PlaybackState, psPlaying);
    QVERIFY(tr().tmrStopDetection.isActive());
    QVERIFY(!tr().tmrStopDetection.IsPolling());

    // Stop while paused: the fade ends by the clock, so the detection asks until it sees the stop.
    act("actPlayPause")->trigger();
    QCOMPARE(PlaybackState, psPaused);
    act("actStop")->trigger();
    QVERIFY(tr().tmrStopDetection.IsPolling());
    QTRY_COMPARE(PlaybackState, psStopped);
    // Once the stop is seen, the detection is off altogether.
    QVERIFY(!tr().tmrStopDetection.isActive());
    QVERIFY(!tr().tmrStopDetection.IsPolling());
}

void TestTransport::endOfFileRemovedFromBookClearsCurrentFile() {
    const std::int32_t id = StartWithBook({Short1, Short2}, 0, 2300);
    QVERIFY(w.PlayAndWait());
    // The playing file leaves the book.
    dmMain->acrqDeleteFile.setParam(QStringLiteral("FileID"), w.state().Player.CurFileID);
    dmMain->acrqDeleteFile.execSQL();

    // The end of the deleted file, reached from 2.3 s, stops the player instead of going on. It
    // clears the current file and both book fields and hides the stream labels. The display falls
    // back to the idle title and an h:mm:ss time.
    QTRY_COMPARE_WITH_TIMEOUT(PlaybackState, psStopped, 5000);
    QCOMPARE(w.state().Player.CurFileID, -1);
    QCOMPARE(w.BookField(id, "AbookFileID"), QStringLiteral("NULL"));
    QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("NULL"));
    QCOMPARE(panel().sslNowPlaying->text(), QStringLiteral("Velmora 1.6"));
    QCOMPARE(panel().sslProgressTime->text(), QStringLiteral("0:00:00"));
    QVERIFY(panel().sslBitrate->isHidden());
    QVERIFY(panel().sslSampleRate->isHidden());
    QVERIFY(panel().sslChannels->isHidden());
    CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
    w.CheckSeekControls(false);
}

// Each command is tried while the channel is still starting.
void TestTransport::commandsIgnoredWhileStarting_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("play/pause") << "actPlayPause";
    QTest::newRow("stop") << "actStop";
    QTest::newRow("next") << "actNext";
    QTest::newRow("previous") << "actPrevious";
    QTest::newRow("double click") << "dblclick";
}

void TestTransport::commandsIgnoredWhileStarting() {
    QFETCH(QString, command);
    const std::int32_t id = StartWithBook({Short1, Long, Short2}, 1, 3000);
    const std::int32_t longID = Files(id).at(1);
    TestClock clock;
    act("actPlayPause")->trigger();
    // No event has run since the start, so the start detection has not seen the channel yet.
    QCOMPARE(PlaybackState, psStarting);
    const TChannelHandle channel = w.state().Player.Channel;
    // 400 ms pass on the clock before the command, yet none of them is counted.
    clock.Advance(400);

    // Issue takes an action name or "dblclick", as in the data rows. None of these raises a
    // pending flag, changes the file or channel, or stops the progress timer.
    Issue(command);
    QCOMPARE(PlaybackState, psStarting);
    QVERIFY(!w.AnyFlagSet());
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.state().Player.Channel, channel);
    QCOMPARE(BookTimePlayed(id), qint64(0));
    QVERIFY(tr().tmrProgress.isActive());

    // It goes on playing as if nothing had been asked.
    QTRY_COMPARE(PlaybackState, psPlaying);
    // The extra wait shows that no command was kept back for later.
    QTest::qWait(350);
    QCOMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Player.CurFileID, longID);
    QCOMPARE(w.state().Player.Channel, channel);
}

// Two commands come inside one fade-out. The second decides what plays next, and the first one's
// flag may remain set.
void TestTransport::twoCommandsInOneFadeOut_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected"); // the file that plays after the first stop
    QTest::addColumn<QString>("left"); // the flag still set afterwards, empty for none
    // The book: Short1, Long (current), Short2.
    QTest::newRow("stop, then next: next") << "actStop"
                                           << "actNext" << 2 << "stop";
    QTest::newRow("stop, then previous: previous") << "actStop"
                                                   << "actPrevious" << 0 << "stop";
    // After next, previous plays Short1 and leaves the next flag set.
    QTest::newRow("next, then previous: previous") << "actNext"
                                                   << "actPrevious" << 0 << "next";
    QTest::newRow("stop, then double click: double click") << "actStop"
                                                           << "dblclick" << 0 << "stop";
    // Two nexts move one file only and leave no flag.
    QTest::newRow("next twice: one file only") << "actNext"
                                               << "actNext" << 2 << "";
}

void TestTransport::twoCommandsInOneFadeOut() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    QFETCH(QString, left);

    const std::int32_t id = StartWithBook({Short1, Long, Short2}, 1, 4000);
    const std::int32_t expectedID = Files(id).at(expected);
    QVERIFY(w.PlayAndWait());
    // Both commands are issued with no event between them, so both land in the same fade-out.
    Issue(first);
    Issue(second);
    QTRY_COMPARE(w.state().Player.CurFileID, expectedID);
    QTRY_COMPARE(PlaybackState, psPlaying);
    QCOMPARE(w.state().Pending.StopRequested, left == QLatin1String("stop"));
    QCOMPARE(w.state().Pending.NextRequested, left == QLatin1String("next"));
    QVERIFY(!w.state().Pending.PrevRequested);
    QVERIFY(!w.state().Pending.PlayIndexRequested);

    if (left == QLatin1String("stop")) {
        // The stop left over is carried out at the next stop of a channel: the end of this file
        // resets the player instead of going on with the next file.
        SeekMs(w.state().Player.Channel, 2500);
        QTRY_COMPARE_WITH_TIMEOUT(PlaybackState, psStopped, 5000);
        QVERIFY(!w.state().Pending.StopRequested);
        QCOMPARE(w.state().Player.CurFileID, expectedID);
        QCOMPARE(w.BookField(id, "AbookPos"), QStringLiteral("0"));
        CheckLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
        // The later wait shows that nothing left pending undoes the stop.
        QTest::qWait(300);
        QCOMPARE(PlaybackState, psStopped);
    }
}

// Next starts a fade-out and counts the 500 ms once. Stop during that fade-out adds nothing, so
// the book and the library total both show 500.
void TestTransport::secondCommandInFadeOutCountsNoTimeTwice() {
    const std::int32_t id = StartWithBook({Short1, Long, Short2}, 1, 4000);
    TestClock clock;
    QVERIFY(w.PlayAndWait());
    // Starting to play counts no time yet.
    QTRY_COMPARE(BookTimePlayed(id), qint64(0));
    clock.Advance(500);
    act("actNext")->trigger();
    act("actStop")->trigger();
    QCOMPARE(BookTimePlayed(id), qint64(500));
    QCOMPARE(dmMain->GetTotalTimePlayed(), qint64(500));
}

QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
