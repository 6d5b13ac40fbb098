// The position slider, the three jumps and count-down mode: where the stream goes, what the book's row
// holds and what the slider and the labels show.

#include "audiocapture.h"
#include "windowfixture.h"

#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "playback/uplayback.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/transport/seekcontrol.h"
#include "ui/mainwindow/transport/transport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// A silent mono 16-bit WAV of exactly durationMs at 8000 Hz: exact lengths that no encoded fixture has
// (a 296 s file, one shorter than half a second).
QString MakeWav(const TestHome& home, const QString& name, std::int64_t durationMs) {
    constexpr quint32 rate = 8000;
    const QString path = home.root() + QLatin1Char('/') + name;
    if (!WriteWav(path, {.rate = rate, .frames = static_cast<quint32>(durationMs * rate / 1000)})) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

} // namespace

// Each test function, and each data row, runs against a fresh window because init and cleanup wrap
// it. The helpers below start one book, set the stream directly and read back the book's row, the
// slider and the labels that the assertions compare.
class TestSeek : public QObject {
    Q_OBJECT

    WindowFixture w;
    // The id of the book that StartWithFile, or countdownToggle's empty-book case, added last;
    // StoredPos reads this book's row.
    std::int32_t m_book = 0;

    // A book of one file, current at posMs, started.
    bool StartWithFile(const QString& path, std::int64_t posMs) {
        // The book is added and made the last book before Start runs, so the started window shows
        // it at posMs: a posMs of 100000 puts the slider at 100.
        m_book =
            w.AddBook({.name = QStringLiteral("Seek"), .files = {path}, .currentFile = 0, .posMs = posMs});
        w.SetLastAbook(m_book);
        return w.Start();
    }

    // Plays, waits for the engine to report playing, pauses, and puts the paused stream exactly at atMs.
    static bool PlayThenPauseAt(WindowFixture& fx, std::int64_t atMs) {
        // The first trigger starts play, but the state reaches psPlaying only later (it is
        // psStarting at first), so the helper waits for it.
        fx.action(QStringLiteral("actPlayPause"))->trigger();
        if (!WindowFixture::WaitFor([] { return PlaybackState == psPlaying; })) {
            return false;
        }
        // The second trigger is expected to pause at once; no wait is made, and any other state
        // fails the helper.
        fx.action(QStringLiteral("actPlayPause"))->trigger();
        if (PlaybackState != psPaused) {
            return false;
        }
        // The seek goes to the stream itself and not through the window, so the book's row and the
        // slider keep what the pause left. The comparison after it confirms that the paused stream
        // reports exactly atMs.
        SeekMs(fx.state().Player.Channel, atMs);
        return GetPositionMs(fx.state().Player.Channel) == atMs;
    }

    // Reads the AbookPos column of m_book's row as milliseconds.
    std::int64_t StoredPos() const { return w.BookField(m_book, QStringLiteral("AbookPos")).toLongLong(); }
    SkinSlider& slider() const { return *w.panel().ssTrackPos; }

    // Where the thumb's centre stands for value v, found through the slider's own geometry.
    QPoint PointFor(int v) const {
        // Scans the thumb's centre row from x = 0 and returns the first column the slider maps to
        // v. For a value spanning several pixels, this is its leftmost pixel. A value that no
        // column gives, such as one out of range, ends the run.
        const int y = slider().ThumbRect().center().y();
        for (int x = 0; x < slider().width(); ++x) {
            if (slider().ValueAt(QPoint(x, y)) == v) {
                return {x, y};
            }
        }
        qFatal("no point of the slider gives %d", v);
    }

    // While seeking, the position label stands alone; InfoLabelsShown checks the reverse. A mixed
    // arrangement satisfies neither.
    bool SeekLabelShown() const {
        const TransportPanel& p = w.panel();
        return p.sslTrackPos->isVisible() && !p.sslBitrate->isVisible() && !p.sslSampleRate->isVisible() &&
               !p.sslChannels->isVisible();
    }
    bool InfoLabelsShown() const {
        const TransportPanel& p = w.panel();
        return !p.sslTrackPos->isVisible() && p.sslBitrate->isVisible() && p.sslSampleRate->isVisible() &&
               p.sslChannels->isVisible();
    }

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }

    void jumps_data();
    void jumps();
    void jumpWhilePlaying();
    void nothingWithoutAPlayingStream_data();
    void nothingWithoutAPlayingStream();
    void drag_data();
    void drag();
    void seekLabelOfAFileWithoutWholeSeconds();
    void aFileShorterThan100msIsSoughtToItsStart_data();
    void aFileShorterThan100msIsSoughtToItsStart();
    void countdownToggle_data();
    void countdownToggle();
};

// The expected slider value and time label are the target in seconds, rounded half to even, while
// the stream and the row hold the exact milliseconds. Back and forward move 5 s; skip moves by the
// SkipCommercialsSecs setting.
void TestSeek::jumps_data() {
    QTest::addColumn<std::int64_t>("fileMs");
    QTest::addColumn<std::int64_t>("atMs");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("skipSecs");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<std::int64_t>("expectedMs");
    QTest::addColumn<int>("expectedSlider");
    QTest::addColumn<QString>("expectedTime");

    const QString back = QStringLiteral("miBack");
    const QString fwd = QStringLiteral("miForward");
    const QString skip = QStringLiteral("miSkipCommercials");
    const std::int64_t long296 = 296000;
    // Going 5 s back from 3200 ms would give -1800 ms; the jump stops at 0.
    QTest::newRow("back at 3.2 s goes to 0")
        << long296 << std::int64_t{3200} << back << 30 << false << std::int64_t{0} << 0 << "0:00";
    QTest::newRow("back inside the file")
        << long296 << std::int64_t{10700} << back << 30 << false << std::int64_t{5700} << 6 << "0:06";
    // 7500 - 5000 = 2500 ms. The stream holds 2500 exactly, while 2.5 s shows as the even 2.
    QTest::newRow("back to a half second rounds to the even second")
        << long296 << std::int64_t{7500} << back << 30 << false << std::int64_t{2500} << 2 << "0:02";
    QTest::newRow("back at 3.2 s counting down")
        << long296 << std::int64_t{3200} << back << 30 << true << std::int64_t{0} << 0 << "-4:56";
    // 3500 + 5000 = 8500 ms, which shows as 8; the next row's 9500 ms shows as 10.
    QTest::newRow("fwd to 8.5 s rounds down to the even second")
        << long296 << std::int64_t{3500} << fwd << 30 << false << std::int64_t{8500} << 8 << "0:08";
    QTest::newRow("fwd to 9.5 s rounds up to the even second")
        << long296 << std::int64_t{4500} << fwd << 30 << false << std::int64_t{9500} << 10 << "0:10";
    // 294000 + 5000 = 299000 lies past the 296000 ms end, so the target is held at 296000 - 100 =
    // 295900, which rounds to 296.
    QTest::newRow("fwd at 294 s of 296,000 ms stops 100 ms short")
        << long296 << std::int64_t{294000} << fwd << 30 << false << std::int64_t{295900} << 296 << "4:56";
    QTest::newRow("fwd to the end counting down")
        << long296 << std::int64_t{294000} << fwd << 30 << true << std::int64_t{295900} << 296 << "0:00";
    // Counting down, the label shows the time left: 296 - 105 = 191 s, written "-3:11". At 295900
    // ms, which rounds to 296 s, nothing is left and the label shows "0:00" without a sign.
    QTest::newRow("fwd counting down")
        << long296 << std::int64_t{100000} << fwd << 30 << true << std::int64_t{105000} << 105 << "-3:11";
    QTest::newRow("skip commercials 30 s inside the file")
        << long296 << std::int64_t{100000} << skip << 30 << false << std::int64_t{130000} << 130 << "2:10";
    QTest::newRow("skip commercials by the 5 s setting")
        << long296 << std::int64_t{100000} << skip << 5 << false << std::int64_t{105000} << 105 << "1:45";
    // 10000 + 30000 = 40000 ms overshoots the 20000 ms file, so the target is 19900, shown as 20
    // and "0:20".
    QTest::newRow("skip commercials 30 s at 10 s of 20,000 ms")
        << std::int64_t{20000} << std::int64_t{10000} << skip << 30 << false << std::int64_t{19900} << 20
        << "0:20";
}

void TestSeek::jumps() {
    QFETCH(std::int64_t, fileMs);
    QFETCH(std::int64_t, atMs);
    QFETCH(QString, command);
    QFETCH(int, skipSecs);
    QFETCH(bool, countdown);
    QFETCH(std::int64_t, expectedMs);
    QFETCH(int, expectedSlider);
    QFETCH(QString, expectedTime);

    // The preference is set before Start. The check of SkipCommercialsSecs after Start confirms
    // that the running window holds the amount the skip rows expect.
    w.SetPreference(QStringLiteral("SkipCommercialsSecs"), skipSecs);
    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), fileMs), 0));
    QCOMPARE(w.state().Player.DurationMs, fileMs);
    QCOMPARE(SkipCommercialsSecs, skipSecs);
    // Countdown is switched on before the pause, so the label already counts down when the jump
    // lands.
    if (countdown) {
        w.action(QStringLiteral("miCountdownMode"))->trigger();
    }
    QVERIFY(PlayThenPauseAt(w, atMs));

    w.action(command)->trigger();

    // All four views of the position must agree after the jump: the stream, the book's row, the
    // slider and the time label.
    QCOMPARE(GetPositionMs(w.state().Player.Channel), expectedMs);
    QCOMPARE(StoredPos(), expectedMs);
    QCOMPARE(slider().Value(), expectedSlider);
    QCOMPARE(w.panel().sslProgressTime->text(), expectedTime);
    // A finished jump leaves neither the seeking flag nor the programmatic-slider flag set, and
    // the info labels are back.
    QVERIFY(!w.state().Player.Seeking);
    QVERIFY(!w.state().Player.SliderSetByProgram);
    QVERIFY(InfoLabelsShown());
}

void TestSeek::jumpWhilePlaying() {
    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), 296000), 10000));
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);

    w.action(QStringLiteral("miBack"))->trigger();

    // Nothing of ours has run since the jump: the row holds its target, 5 s before where it was, and
    // the stream plays on from there.
    const std::int64_t target = StoredPos();
    // The start at 10000 ms plus up to 3 s of play, less 5000, gives the range 5000..8000 allowed
    // for the stored target.
    QVERIFY2(target >= 5000 && target < 8000, qPrintable(QString::number(target)));
    const std::int64_t heard = GetPositionMs(w.state().Player.Channel);
    // The stream has played on for less than 500 ms since landing on the stored target.
    QVERIFY2(heard >= target && heard < target + 500, qPrintable(QString::number(heard)));
    // The slider shows the stored target rounded half to even, as the jumps rows do.
    QCOMPARE(slider().Value(), static_cast<int>(RoundHalfEven(target / 1000.0)));
    QCOMPARE(PlaybackState, psPlaying);
}

void TestSeek::nothingWithoutAPlayingStream_data() {
    QTest::addColumn<bool>("starting");
    QTest::addColumn<QString>("command");
    for (const bool starting : {false, true}) {
        // Four commands in two states make eight rows, named like "miBack while stopped".
        for (const char* command : {"miBack", "miForward", "miSkipCommercials", "slider"}) {
            QTest::addRow("%s while %s", command, starting ? "starting" : "stopped")
                << starting << QString::fromLatin1(command);
        }
    }
}

void TestSeek::nothingWithoutAPlayingStream() {
    QFETCH(bool, starting);
    QFETCH(QString, command);
    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), 296000), 100000));
    if (starting) {
        w.action(QStringLiteral("actPlayPause"))->trigger();
        QCOMPARE(PlaybackState, psStarting); // until the start detection's first look
    }
    const QString time = w.panel().sslProgressTime->text();
    const int value = slider().Value();
    QCOMPARE(value, 100);

    // The handlers are called directly, without their actions, so each row reaches the seek code
    // whatever the state of the menu items.
    SeekControl& seek = w.fm().seek();
    if (command == QLatin1String("miBack")) {
        seek.miBackClick();
    } else if (command == QLatin1String("miForward")) {
        seek.miForwardClick();
    } else if (command == QLatin1String("miSkipCommercials")) {
        seek.miSkipCommercialsClick();
    } else {
        // A value set with no programmatic flag counts as a user change; the row checks that it
        // leaves the stream and the book untouched.
        slider().SetValue(value + 7); // a change that the program did not announce
        QCOMPARE(slider().Value(), value + 7);
    }

    // In every row the book keeps 100000 ms, no seek is under way, the seek label stays hidden and
    // the time label is unchanged.
    QCOMPARE(StoredPos(), std::int64_t{100000});
    QVERIFY(!w.state().Player.Seeking);
    QVERIFY(!w.panel().sslTrackPos->isVisible());
    QCOMPARE(w.panel().sslProgressTime->text(), time);
    // Only the three jumps are checked to leave the slider where it was; the slider row moved it
    // itself.
    if (command != QLatin1String("slider")) {
        QCOMPARE(slider().Value(), value);
    }
}

void TestSeek::drag_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<QString>("seekLabel");       // while the button is held; empty: not shown
    QTest::addColumn<std::int64_t>("expectedMs"); // the stream's position; also the row's unless noted
    QTest::addColumn<bool>("stored");             // false: the row keeps what the pause stored
    QTest::addColumn<int>("expectedSlider");
    QTest::addColumn<QString>("expectedTime"); // empty: unchanged

    // 12 s of 296 s is 4.05 percent, shown as 4%.
    QTest::newRow("drag to 12 s of 296 s")
        << "drag" << 12 << false << "Seek to 0:12/4:56 (4%)" << std::int64_t{12000} << true << 12 << "0:12";
    QTest::newRow("drag to 12 s counting down")
        << "drag" << 12 << true << "Seek to 0:12/4:56 (4%)" << std::int64_t{12000} << true << 12 << "-4:44";
    QTest::newRow("drag to the end stops 100 ms short")
        << "drag" << 296 << false << "Seek to 4:56/4:56 (100%)" << std::int64_t{295900} << true << 296
        << "4:56";
    QTest::newRow("drag to the start")
        << "drag" << 0 << false << "Seek to 0:00/4:56 (0%)" << std::int64_t{0} << true << 0 << "0:00";
    // Pressing on the thumb without moving it shows no seek label. The row expects the book to
    // keep what the pause stored and the time label to stay as it was.
    QTest::newRow("a click on the thumb does nothing")
        << "thumb" << 100 << false << "" << std::int64_t{100000} << false << 100 << "";
    // The row expects a press on the track at the point for 200 to move the value only to 105.
    // That gives 1:45, and 105 / 296 is 35 percent.
    QTest::newRow("a click on the track after a tick that changed nothing")
        << "track" << 200 << false << "Seek to 1:45/4:56 (35%)" << std::int64_t{105000} << true << 105
        << "1:45";
}

void TestSeek::drag() {
    QFETCH(QString, gesture);
    QFETCH(int, target);
    QFETCH(bool, countdown);
    QFETCH(QString, seekLabel);
    QFETCH(std::int64_t, expectedMs);
    QFETCH(bool, stored);
    QFETCH(int, expectedSlider);
    QFETCH(QString, expectedTime);

    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), 296000), 100000));
    if (countdown) {
        w.action(QStringLiteral("miCountdownMode"))->trigger();
    }
    QVERIFY(PlayThenPauseAt(w, 100000));
    // The progress tick's way of setting the slider, twice: the second finds the value already there.
    w.fm().transport().SetTrackPosByProgram(100);
    w.fm().transport().SetTrackPosByProgram(100);
    QCOMPARE(slider().Value(), 100);
    QVERIFY(!w.state().Player.SliderSetByProgram);
    const QString timeBefore = w.panel().sslProgressTime->text();
    // PlayThenPauseAt moved the stream to 100000 behind the window's back, so this value, not
    // 100000, is what a gesture that seeks nothing must leave.
    const std::int64_t storedBefore = StoredPos(); // where the pause left the book

    const QPoint thumb = slider().ThumbRect().center();
    if (gesture == QLatin1String("drag")) {
        QTest::mousePress(&slider(), Qt::LeftButton, {}, thumb);
        QTest::mouseMove(&slider(), PointFor(target));
    } else if (gesture == QLatin1String("thumb")) {
        QTest::mousePress(&slider(), Qt::LeftButton, {}, thumb);
    } else {
        QTest::mousePress(&slider(), Qt::LeftButton, {}, PointFor(target));
    }

    // The button is still held: only the seek label follows the thumb.
    if (seekLabel.isEmpty()) {
        QVERIFY(!w.state().Player.Seeking);
        QVERIFY(InfoLabelsShown());
    } else {
        QVERIFY(w.state().Player.Seeking);
        QVERIFY(SeekLabelShown());
        QCOMPARE(w.panel().sslTrackPos->text(), seekLabel);
    }
    QCOMPARE(StoredPos(), storedBefore);
    QCOMPARE(GetPositionMs(w.state().Player.Channel), std::int64_t{100000});

    // The release is made where the press or the drag ended, so the thumb row releases exactly
    // where it pressed.
    QTest::mouseRelease(&slider(), Qt::LeftButton, {},
                        gesture == QLatin1String("thumb") ? thumb : PointFor(target));

    QVERIFY(!w.state().Player.Seeking);
    QVERIFY(InfoLabelsShown());
    QCOMPARE(GetPositionMs(w.state().Player.Channel), expectedMs);
    // Rows whose stored flag is false expect the row to keep what the pause wrote.
    QCOMPARE(StoredPos(), stored ? expectedMs : storedBefore);
    QCOMPARE(slider().Value(), expectedSlider);
    QCOMPARE(w.panel().sslProgressTime->text(), expectedTime.isEmpty() ? timeBefore : expectedTime);
}

void TestSeek::seekLabelOfAFileWithoutWholeSeconds() {
    // Half a second rounds to 0 whole seconds (ties to even): the slider's range is 0..0.
    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("short.wav"), 500), 0));
    QCOMPARE(w.state().Player.DurationMs, std::int64_t{500});
    QCOMPARE(w.state().Player.DurationSecs, 0);
    w.action(QStringLiteral("actPlayPause"))->trigger();
    QTRY_COMPARE(PlaybackState, psPlaying);

    // No user gesture can move a slider of range 0..0, so the handlers are run as the slider would.
    SeekControl& seek = w.fm().seek();
    seek.ssTrackPosChange();
    QCOMPARE(w.panel().sslTrackPos->text(), QStringLiteral("Seek to 0:00/0:00 (0%)"));
    QVERIFY(SeekLabelShown());
    // Timing starts just before the release handler runs, so the elapsed time bounds how much of
    // the file could have been heard after the seek to 0.
    QElapsedTimer sinceSeek;
    sinceSeek.start();
    seek.ssTrackPosChanged();
    QVERIFY(InfoLabelsShown());
    QCOMPARE(StoredPos(), std::int64_t{0});
    // The stream plays on from the start: a busy machine may let it be heard for a moment already.
    const std::int64_t heard = GetPositionMs(w.state().Player.Channel);
    // One millisecond of slack covers the rounding between the stream's position and the timer.
    QVERIFY2(heard >= 0 && heard <= sinceSeek.elapsed() + 1,
             qPrintable(QString("%1 ms heard, %2 ms after the seek").arg(heard).arg(sinceSeek.elapsed())));
}

void TestSeek::aFileShorterThan100msIsSoughtToItsStart_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("fwd 5 seconds") << "miForward";
    QTest::newRow("skip commercials") << "miSkipCommercials";
    QTest::newRow("release of the slider") << "release";
}

// The stream plays a 296 s file paused at 2000 ms. Its duration is then overwritten to 60 ms, so
// 60 - 100 = -40 would be the end bound. Every row must land at 0 both in the row and in the
// stream.
void TestSeek::aFileShorterThan100msIsSoughtToItsStart() {
    QFETCH(QString, command);
    QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), 296000), 0));
    QVERIFY(PlayThenPauseAt(w, 2000));
    // A 60 ms file ends before any start detection could see it play, so the length is set here as
    // SelectFile sets it for such a file; the bound "100 ms before the end" would lie below zero.
    w.state().Player.DurationMs = 60;

    if (command == QLatin1String("release")) {
        // No programmatic flag is set, so this counts as the user's change, which the seeking
        // check confirms before the release handler is run directly.
        slider().SetValue(3); // a user change: the seek label shows
        QVERIFY(w.state().Player.Seeking);
        w.fm().seek().ssTrackPosChanged();
    } else {
        w.action(command)->trigger();
    }

    QCOMPARE(StoredPos(), std::int64_t{0});
    QCOMPARE(GetPositionMs(w.state().Player.Channel), std::int64_t{0});
}

// 100000 ms shows "1:40", and counting down it shows the 196 s left as "-3:16". At 296000 ms
// nothing is left, which shows "0:00". Each case runs once by clicking the label and once by the
// menu item.
void TestSeek::countdownToggle_data() {
    QTest::addColumn<std::int64_t>("posMs"); // -1: the book has no file
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    for (const char* via : {"label", "menu"}) {
        const QString v = QString::fromLatin1(via);
        QTest::addRow("start of a 296 s file, by the %s", via) << std::int64_t{0} << v << "0:00"
                                                               << "-4:56"
                                                               << "0:00";
        QTest::addRow("end of a 296 s file, by the %s", via) << std::int64_t{296000} << v << "4:56"
                                                             << "0:00"
                                                             << "4:56";
        QTest::addRow("at 100 s, by the %s", via) << std::int64_t{100000} << v << "1:40"
                                                  << "-3:16"
                                                  << "1:40";
        QTest::addRow("no current file keeps 0:00:00, by the %s", via) << std::int64_t{-1} << v << "0:00:00"
                                                                       << "0:00:00"
                                                                       << "0:00:00";
    }
}

void TestSeek::countdownToggle() {
    QFETCH(std::int64_t, posMs);
    QFETCH(QString, via);
    QFETCH(QString, before);
    QFETCH(QString, first);
    QFETCH(QString, second);

    // A negative posMs adds a book with no files, which shows "0:00:00" whichever mode is on.
    if (posMs < 0) {
        m_book = w.AddBook({.name = QStringLiteral("Empty")});
        w.SetLastAbook(m_book);
        QVERIFY(w.Start());
    } else {
        QVERIFY(StartWithFile(MakeWav(w.home(), QStringLiteral("seek.wav"), 296000), posMs));
    }
    QLabel* time = w.panel().sslProgressTime;
    QAction* item = w.action(QStringLiteral("miCountdownMode"));
    QCOMPARE(time->text(), before);
    QVERIFY(!item->isChecked());

    // Either way of toggling must keep the menu item's check and SeekControl's CountdownMode in
    // step and redraw the time label at once.
    const auto toggle = [&] {
        if (via == QLatin1String("label")) {
            QTest::mouseClick(time, Qt::LeftButton);
        } else {
            item->trigger();
        }
    };
    toggle();
    QVERIFY(item->isChecked());
    QVERIFY(w.fm().seek().CountdownMode());
    QCOMPARE(time->text(), first);
    toggle();
    QVERIFY(!item->isChecked());
    QVERIFY(!w.fm().seek().CountdownMode());
    QCOMPARE(time->text(), second);
}

QTEST_MAIN(TestSeek)
#include "tst_seek.moc"
