// The book's volume, mute and the sleep timer's fade value: what the labels and controls show, what the
// book's row holds, and how loud the stream really is at the sound output.

#include "audiocapture.h"
#include "windowfixture.h"

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// The tone is played at half amplitude: every stretch of the output shows the same peak,
// kToneAmplitude times the stream's volume.
constexpr double kToneAmplitude = 0.5;

} // namespace

// Each test function gets a fresh home from the fixture in init(), and the output capture is
// installed into that home. StartBook has to run before any helper that reads or writes m_book,
// and before bar(), VolumeLabel() or PlantStoredVolume, because those go through the running
// window or its data module.
class TestVolume : public QObject {
    Q_OBJECT

    WindowFixture w;
    // Read only through RecentPeak in StreamVolumeMismatch, so its checks mean something only
    // after the stream has played for a while.
    OutputCapture m_output;
    // Holds the AbookID from the last StartBook; 0 until then, and StoredVolume and
    // PlantStoredVolume use it as it is.
    std::int32_t m_book = 0;

    // The book holds a single tone file as its current file, at the given stored volume, and is
    // made the last book so that Start opens it. Returns Start's result: false when the start
    // failed and the window is not shown.
    bool StartBook(std::int32_t volume) {
        m_book = w.AddBook({.name = QStringLiteral("Loud"),
                            .files = {MakeToneWav(w.home(), 20, kToneAmplitude)},
                            .volume = volume,
                            .currentFile = 0});
        w.SetLastAbook(m_book);
        return w.Start();
    }

    // Read over the fixture's own read-only connection, so it sees the row as written to the
    // database file, as text, or "NULL".
    QString StoredVolume() const { return w.BookField(m_book, QStringLiteral("AbookVolume")); }
    // Writes a value behind the window's back, so that a test sees whether the window stores anything.
    void PlantStoredVolume(std::int32_t volume) {
        // Goes straight through the program's data module, so the window must already be running.
        dmMain->acrqUpdateVolumeOfBook.setParam(QStringLiteral("Volume"), volume);
        dmMain->acrqUpdateVolumeOfBook.setParam(QStringLiteral("AbookID"), m_book);
        dmMain->acrqUpdateVolumeOfBook.execSQL();
    }

    // Empty when the output plays the tone at the volume given, else what it plays at.
    QString StreamVolumeMismatch(int volume) const {
        // Both sides are tone amplitudes. With volume 40 the expected peak is 0.5 * 40 / 100 =
        // 0.2. Any peak within 0.02 of that passes, which is 4 percentage points of volume either
        // way.
        const double peak = m_output.RecentPeak();
        if (std::fabs(peak - kToneAmplitude * volume / 100.0) < 0.02) {
            return {};
        }
        // Turns the peak back into percent for the failure text: a peak of 0.35 reads as 0.35 /
        // 0.5 * 100 = "70.0".
        return QStringLiteral("the output plays at %1% of the tone")
            .arg(peak / kToneAmplitude * 100.0, 0, 'f', 1);
    }

    // Dereferences the panel's track bar, so it is valid only while the window runs.
    SkinTrackBar& bar() const { return *w.panel().stbVolume; }
    QString VolumeLabel() const { return w.panel().sslVolume->text(); }
    // Reads the Mute key from the preferences section of the settings file; false when the key is
    // absent.
    bool SavedMute() const {
        return IniFile(GetIniPath()).readBool(QString::fromLatin1(PreferencesSection), u"Mute", false);
    }

    // Arms the fade as the sleep timer would: fade start now - elapsedMs, the slope from the volume of
    // the moment towards target over the period.
    static void ArmFade(WindowFixture& fx, TShutDownTimeKind kind, std::int32_t target,
                        std::uint8_t periodIdx, std::int64_t elapsedMs) {
        // Checking the timer button comes first, then the globals are set, so the window state
        // below matches an armed sleep timer.
        fx.panel().ssbtTimer->setChecked(true);
        ShutDownTimeKind = kind;
        DownVolumeEnabled = true;
        DownVolumePercents = target;
        DownVolumePeriod = periodIdx;
        // A negative elapsedMs puts the fade start in the future: the timer is armed, but the fade
        // has not begun yet.
        fx.state().Sleep.FadeStartTime = Now().addMSecs(-elapsedMs);
        // Slope in percent per minute, taken from the volume at arming time. The tests arm from
        // 100 towards 5 with period index 2 and expect -95 / 15, so that index stands for 15
        // minutes.
        fx.state().Sleep.FadeSlope = static_cast<double>(target - fx.state().Player.VolumePercent) /
                                     DownVolumePeriodMinutes(periodIdx);
    }

private slots:
    // The home must exist before the capture is installed into it, hence this order.
    void init() {
        w.SetUp();
        m_output.Install(w.home());
    }
    void cleanup() { w.TearDown(); }

    void volumeCommands_data();
    void volumeCommands();
    void mute_data();
    void mute();
    void muteSurvivesRestart();
    void fadeRunning_data();
    void fadeRunning();
    void volumeChangeWhileArmed_data();
    void volumeChangeWhileArmed();
};

// Up and Down move by one step. At 100 and at 0 they change nothing, and "stored" is false in
// those rows so that the planted 33 must survive.
void TestVolume::volumeCommands_data() {
    QTest::addColumn<int>("bookVolume");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("command"); // "up", "down", or the value the track bar is set to
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("stored");

    QTest::newRow("track bar to 40 without a stream") << 100 << false << "40" << 40 << true;
    QTest::newRow("track bar to 40 while playing") << 100 << true << "40" << 40 << true;
    QTest::newRow("track bar to 0 while playing") << 70 << true << "0" << 0 << true;
    QTest::newRow("volume up from 50") << 50 << false << "up" << 51 << true;
    QTest::newRow("volume down from 50 while playing") << 50 << true << "down" << 49 << true;
    QTest::newRow("volume up at 100 changes nothing") << 100 << false << "up" << 100 << false;
    QTest::newRow("volume down at 0 changes nothing") << 0 << false << "down" << 0 << false;
}

// Besides the value, the bar's Tag must follow the volume: the mute test shows Tag is what
// unmuting brings back.
void TestVolume::volumeCommands() {
    QFETCH(int, bookVolume);
    QFETCH(bool, playing);
    QFETCH(QString, command);
    QFETCH(int, expected);
    QFETCH(bool, stored);

    QVERIFY(StartBook(bookVolume));
    QCOMPARE(bar().Value(), bookVolume);
    QCOMPARE(VolumeLabel(), QStringLiteral("Volume: %1%").arg(bookVolume));
    if (playing) {
        QVERIFY(w.PlayAndWait());
    }
    // Planted after the start and after play begins, so the row reads the expected value only if
    // the command itself writes it; when nothing is written, it still reads 33.
    PlantStoredVolume(33);

    if (command == QLatin1String("up")) {
        w.action(QStringLiteral("miVolumeUp"))->trigger();
    } else if (command == QLatin1String("down")) {
        w.action(QStringLiteral("miVolumeDown"))->trigger();
    } else {
        // A value given to the track bar directly, as a user drag would end.
        bar().SetValue(command.toInt());
    }

    QCOMPARE(bar().Value(), expected);
    QCOMPARE(w.state().Player.VolumePercent, expected);
    QCOMPARE(bar().Tag(), expected);
    QCOMPARE(VolumeLabel(), QStringLiteral("Volume: %1%").arg(expected));
    QCOMPARE(StoredVolume(), QString::number(stored ? expected : 33));
    if (playing) {
        QCOMPARE(StreamVolumeMismatch(expected), QString());
    }
}

// The 0 row checks that unmuting a book at 0 restores "Volume: 0%" rather than leaving the label
// muted.
void TestVolume::mute_data() {
    QTest::addColumn<QString>("muteBy"); // "button" or "menu"
    QTest::addColumn<QString>("unmuteBy");
    QTest::addColumn<int>("bookVolume");
    QTest::addColumn<bool>("playing");

    QTest::newRow("70, button then menu, playing") << "button"
                                                   << "menu" << 70 << true;
    QTest::newRow("70, menu then button, playing") << "menu"
                                                   << "button" << 70 << true;
    QTest::newRow("70, button twice, no stream") << "button"
                                                 << "button" << 70 << false;
    QTest::newRow("70, menu twice, no stream") << "menu"
                                               << "menu" << 70 << false;
    QTest::newRow("0 comes back as 0%") << "button"
                                        << "menu" << 0 << false;
}

void TestVolume::mute() {
    QFETCH(QString, muteBy);
    QFETCH(QString, unmuteBy);
    QFETCH(int, bookVolume);
    QFETCH(bool, playing);

    QVERIFY(StartBook(bookVolume));
    if (playing) {
        QVERIFY(w.PlayAndWait());
    }
    QToolButton* button = w.panel().ssbtMute;
    QAction* item = w.action(QStringLiteral("miMute"));
    QAction* up = w.action(QStringLiteral("miVolumeUp"));
    QAction* down = w.action(QStringLiteral("miVolumeDown"));
    // Mute and unmute each go through either the toolbar button (a real click) or the menu action;
    // every row pairs the two ways differently.
    const auto choose = [&](const QString& by) {
        if (by == QLatin1String("button")) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            item->trigger();
        }
    };

    choose(muteBy);
    QVERIFY(button->isChecked());
    QVERIFY(item->isChecked());
    QVERIFY(Mute);
    QVERIFY(SavedMute());
    QCOMPARE(VolumeLabel(), QStringLiteral("Volume muted"));
    QCOMPARE(bar().Value(), 0);
    QVERIFY(!bar().isEnabled());
    QVERIFY(!up->isEnabled());
    QVERIFY(!down->isEnabled());
    QCOMPARE(w.state().Player.VolumePercent, 0);
    // While muted the bar shows 0 but Tag keeps the book's volume, which is what unmuting
    // restores.
    QCOMPARE(bar().Tag(), bookVolume);
    QCOMPARE(StoredVolume(), QString::number(bookVolume)); // muting is not the book's volume
    if (playing) {
        QCOMPARE(StreamVolumeMismatch(0), QString());
    }
    // The shortcuts of the disabled items do nothing while muted.
    up->trigger();
    QCOMPARE(bar().Value(), 0);

    // Planted between mute and unmute to show whether unmuting writes the row. With book volume 70
    // the row must read 70 afterwards; with 0 it stays 33.
    PlantStoredVolume(33);
    choose(unmuteBy);
    QVERIFY(!button->isChecked());
    QVERIFY(!item->isChecked());
    QVERIFY(!Mute);
    QVERIFY(!SavedMute());
    QCOMPARE(VolumeLabel(), QStringLiteral("Volume: %1%").arg(bookVolume));
    QCOMPARE(bar().Value(), bookVolume);
    QVERIFY(bar().isEnabled());
    QVERIFY(up->isEnabled());
    QVERIFY(down->isEnabled());
    QCOMPARE(w.state().Player.VolumePercent, bookVolume);
    // Unmuting stores the restored volume, unless it equals the muted one and no change came.
    QCOMPARE(StoredVolume(), QString::number(bookVolume == 0 ? 33 : bookVolume));
    if (playing) {
        QCOMPARE(StreamVolumeMismatch(bookVolume), QString());
    }
}

// Mute lives in the settings file, not in the book's row. After a restart in the same home, the
// window comes up muted, while Tag and the row still hold 70.
void TestVolume::muteSurvivesRestart() {
    QVERIFY(StartBook(70));
    QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton);
    QVERIFY(w.Restart());
    QVERIFY(Mute);
    QVERIFY(w.panel().ssbtMute->isChecked());
    QVERIFY(w.action(QStringLiteral("miMute"))->isChecked());
    QCOMPARE(VolumeLabel(), QStringLiteral("Volume muted"));
    QCOMPARE(bar().Value(), 0);
    QCOMPARE(bar().Tag(), 70);
    QCOMPARE(StoredVolume(), QStringLiteral("70"));

    // Played muted, the stream is silent; unmuted, it plays at the book's volume.
    QVERIFY(w.PlayAndWait());
    QCOMPARE(StreamVolumeMismatch(0), QString());
    // Unmuting through the menu while the stream plays must bring the output up to 70 at once.
    w.action(QStringLiteral("miMute"))->trigger();
    QCOMPARE(StreamVolumeMismatch(70), QString());
}

// elapsedMs of -1 is still treated as the fade's start, but -2 is not: this pins down the edge.
// Every other row takes away exactly one condition from an otherwise running fade.
void TestVolume::fadeRunning_data() {
    QTest::addColumn<bool>("timerDown");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("downEnabled");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<std::int64_t>("elapsedMs"); // now - FadeStartTime
    QTest::addColumn<bool>("running");

    QTest::newRow("in a period, at the start")
        << true << int(stkInPeriod) << true << false << std::int64_t{0} << true;
    QTest::newRow("at a time, ten minutes in")
        << true << int(stkAtTime) << true << false << std::int64_t{600000} << true;
    QTest::newRow("1 ms before the start counts as the start")
        << true << int(stkInPeriod) << true << false << std::int64_t{-1} << true;
    QTest::newRow("2 ms before the start")
        << true << int(stkInPeriod) << true << false << std::int64_t{-2} << false;
    QTest::newRow("timer not armed") << false << int(stkInPeriod) << true << false << std::int64_t{60000}
                                     << false;
    QTest::newRow("armed for the end of the book")
        << true << int(stkWhenAbookEnds) << true << false << std::int64_t{60000} << false;
    QTest::newRow("fade not chosen") << true << int(stkInPeriod) << false << false << std::int64_t{60000}
                                     << false;
    QTest::newRow("muted") << true << int(stkInPeriod) << true << true << std::int64_t{60000} << false;
}

void TestVolume::fadeRunning() {
    QFETCH(bool, timerDown);
    QFETCH(int, kind);
    QFETCH(bool, downEnabled);
    QFETCH(bool, muted);
    QFETCH(std::int64_t, elapsedMs);
    QFETCH(bool, running);

    QVERIFY(StartBook(100));
    // The test clock is built before ArmFade, which takes the fade start from Now().
    const TestClock clock(QDateTime(QDate(2026, 12, 1), QTime(22, 0)), 1000);
    if (muted) {
        QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton);
    }
    // ArmFade always checks the timer and turns the fade on. The next two lines then put in the
    // row's values, so a "not armed" or "not chosen" row differs in that single setting.
    ArmFade(w, static_cast<TShutDownTimeKind>(kind), 5, 2, elapsedMs);
    w.panel().ssbtTimer->setChecked(timerDown);
    DownVolumeEnabled = downEnabled;

    QCOMPARE(w.fm().volume().IsFadeRunning(), running);
}

// After a change, the stream plays at volume + slope * elapsed minutes, rounded. At minute 7 after
// setting 80, the slope is (5 - 80) / 15 = -5, giving 80 - 35 = 45. Without a stream the slope
// stays -95 / 15, and the start plays 80 - 44.3 ≈ 36. Unmuting to 60 gives slope -55 / 15, and 60
// - 25.7 ≈ 34.
void TestVolume::volumeChangeWhileArmed_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::int64_t>("elapsedMs");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("change"); // "set 80", or "mute cycle" after the bar was set to 60
    QTest::addColumn<double>("expectedSlope");
    QTest::addColumn<int>("expectedStream"); // the volume the stream plays at afterwards

    const double armed = -95.0 / 15.0; // 100 towards 5 over 15 minutes
    QTest::newRow("80 at minute 7 of the fade: slope -5, stream 45")
        << int(stkInPeriod) << std::int64_t{7 * 60000} << true << "set 80" << -5.0 << 45;
    QTest::newRow("80 before the fade begins: plain volume, slope kept")
        << int(stkInPeriod) << std::int64_t{-60000} << true << "set 80" << armed << 80;
    QTest::newRow("80 while armed for the end of the book: plain volume")
        << int(stkWhenAbookEnds) << std::int64_t{7 * 60000} << true << "set 80" << armed << 80;
    QTest::newRow("80 during the fade without a stream: slope kept, next start at the fade value")
        << int(stkInPeriod) << std::int64_t{7 * 60000} << false << "set 80" << armed << 36;
    QTest::newRow("unmuting at minute 7 recomputes the slope from the restored 60")
        << int(stkInPeriod) << std::int64_t{7 * 60000} << true << "mute cycle" << (5.0 - 60.0) / 15.0 << 34;
}

// Every row arms from 100. The "mute cycle" rows first set 60 while no stream exists, so the slope
// seen at mute time is still the one from arming.
void TestVolume::volumeChangeWhileArmed() {
    QFETCH(int, kind);
    QFETCH(std::int64_t, elapsedMs);
    QFETCH(bool, playing);
    QFETCH(QString, change);
    QFETCH(double, expectedSlope);
    QFETCH(int, expectedStream);

    QVERIFY(StartBook(100));
    const TestClock clock(QDateTime(QDate(2026, 12, 1), QTime(22, 0)), 1000);
    ArmFade(w, static_cast<TShutDownTimeKind>(kind), 5, 2, elapsedMs);
    if (change == QLatin1String("mute cycle")) {
        bar().SetValue(60); // no stream yet: the slope stays the one of arming
    }
    if (playing) {
        QVERIFY(w.PlayAndWait());
    }

    if (change == QLatin1String("set 80")) {
        bar().SetValue(80);
        QCOMPARE(VolumeLabel(), QStringLiteral("Volume: 80%"));
        QCOMPARE(StoredVolume(), QStringLiteral("80"));
    } else {
        // The first click mutes, and the check right after it confirms the slope is left
        // untouched. The second click unmutes, which is when the slope is recomputed from 60.
        QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton);
        QCOMPARE(w.state().Sleep.FadeSlope,
                 -95.0 / 15.0); // muting stops the fade's effect, it does not move it
        QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton);
        QCOMPARE(VolumeLabel(), QStringLiteral("Volume: 60%"));
        QCOMPARE(StoredVolume(), QStringLiteral("60"));
    }
    // Compared exactly. The expected value comes from the same division that ArmFade or the window
    // performs, so no tolerance is used.
    QCOMPARE(w.state().Sleep.FadeSlope, expectedSlope);

    if (!playing) {
        QVERIFY(w.PlayAndWait()); // a new start begins at the fade value
    }
    // In the rows without a stream, this reads the output of the start made just above.
    QCOMPARE(StreamVolumeMismatch(expectedStream), QString());
}

QTEST_MAIN(TestVolume)
#include "tst_volume.moc"
