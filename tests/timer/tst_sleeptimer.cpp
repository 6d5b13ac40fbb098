// The sleep timer's arithmetic, fade and firing, driven with fakes and the test clock.

#include "common/clock.h"
#include "common/preferences.h"
#include "timer/sleeptimer.h"
#include "timer/sleeptimes.h"

#include <QStringList>
#include <QtTest>
#include <functional>

using namespace velmora;

namespace {

const QDateTime kStart(QDate(2026, 3, 14), QTime(21, 17, 23, 250));

// Records every call the sleep timer makes, in order, as short words.
class Fakes : public SleepTimerTransport, public SleepTimerWindow, public SleepTimerPower {
public:
    // Every call is appended in call order, and the expected-log tables compare whole lists. A
    // call that is added or moved in the timer therefore fails those tests.
    QStringList log;
    // PlayPause sets this false, so a check after the pause sees playback stopped, as the real
    // transport would.
    bool playing = false;
    bool stream = false;
    bool muted = false;
    // The book's volume in percent, read back by arming as the volume the fade starts from.
    std::int32_t volume = 100;
    // The state of the toggle button. SetTimerToggled writes it, and the loops in the firing tests
    // stop once the timer sets it back up.
    bool toggled = false;
    // What the options dialog returns: true stands for OK and false for Cancel.
    bool optionsResult = true;
    std::function<void()> onOptionsOk; // what the dialog does on OK (arming)
    // What the auto-close countdown returns. False means the user cancelled the power action.
    bool countdownResult = true;

    bool IsPlaying() const override { return playing; }
    bool StreamExists() const override { return stream; }
    bool IsMuted() const override { return muted; }
    std::int32_t VolumePercent() const override { return volume; }
    // The log entry is made even when nothing is playing. A log without "pause" therefore shows
    // that the timer itself chose not to call it.
    void PlayPause() override {
        log << "pause";
        playing = false;
    }
    void SetStreamVolume(std::int32_t percent) override { log << QStringLiteral("volume %1").arg(percent); }

    bool TimerToggled() const override { return toggled; }
    // Logs "down" or "up" on every call, even when the state does not change. This is why a
    // confirmed toggle shows "down" twice: once for the click and once after OK.
    void SetTimerToggled(bool down) override {
        toggled = down;
        log << (down ? "down" : "up");
    }
    // The arming callback runs only on OK and only if a test set it. Tests without it leave the
    // times untouched even after an OK.
    bool ShowTimerOptions() override {
        log << "options";
        if (optionsResult && onOptionsOk)
            onOptionsOk();
        return optionsResult;
    }
    void BringToFront() override { log << "front"; }
    bool ShowAutoCloseNotification() override {
        log << "countdown";
        return countdownResult;
    }
    void CloseMainWindow() override { log << "close"; }
    // Logs the action as its integer value. The table in endActions indexes names with a - 2,
    // which puts sdaShutDown at 2 and makes its entry "power 2".
    void EndSession(TShutDownAction action) override { log << QStringLiteral("power %1").arg(int(action)); }
};

// Writes the global preferences the timer reads when it arms and fires. The two period indexes are
// narrowed to bytes, and callers only pass 0 to 9.
void SetTimerPreferences(TShutDownAction action, TShutDownTimeKind kind, int period, bool fade, int percents,
                         int fadePeriod) {
    ShutDownAction = action;
    ShutDownTimeKind = kind;
    ShutDownPeriod = static_cast<std::uint8_t>(period);
    DownVolumeEnabled = fade;
    DownVolumePercents = percents;
    DownVolumePeriod = static_cast<std::uint8_t>(fadePeriod);
}

// Arms like the options dialog does on OK, from the preferences it has just saved.
void ArmFromPreferences(SleepTimerTimes& times, std::int32_t volume, const QDate& date = {},
                        const QTime& time = {}) {
    // Mirrors what the dialog keeps: the kind, the fade switch, the target and the fade period
    // index, with the fire time worked out once here.
    SleepTimerChoice choice;
    choice.kind = ShutDownTimeKind;
    // A "when the book ends" arming has no fire time. choice.fireTime keeps its default, and
    // armKeepsEarlierTimes shows that the earlier SleepFireTime survives.
    if (ShutDownTimeKind != stkWhenAbookEnds)
        choice.fireTime = GetFireTime(ShutDownTimeKind, ShutDownPeriod, date, time);
    choice.fadeEnabled = DownVolumeEnabled;
    choice.targetPercent = DownVolumePercents;
    choice.fadePeriodIndex = DownVolumePeriod;
    // The volume passed here is the start of the fade slope. Arming at 100 towards 5 gives a
    // different slope than arming at 50.
    ArmSleepTimerTimes(times, choice, volume);
}

} // namespace

// The preferences are globals shared by all test functions, so init sets them before each one.
// Every timer test also sets its own clock with TestClock.
class TestSleepTimer : public QObject {
    Q_OBJECT

private slots:
    // Resets to pause, "in" with period index 0, no fade, target 0 and fade index 0, so no test
    // sees another test's settings.
    void init() { SetTimerPreferences(sdaPause, stkInPeriod, 0, false, 0, 0); }

    void fireTimeIn_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("minutes");
        // Period index i maps to minutes[i]: index 0 is 10 minutes, 5 is 90 and 9 is 600. Later
        // tests rely on these values, such as index 5 giving the 90 minutes in armSlope.
        const int minutes[] = {10, 20, 30, 45, 60, 90, 120, 180, 300, 600};
        for (int i = 0; i < 10; ++i)
            QTest::addRow("period %d", i) << i << minutes[i];
    }
    void fireTimeIn() {
        QFETCH(int, index);
        QFETCH(int, minutes);
        TestClock clock(kStart, 1000);
        // For "in" the date and time arguments are ignored; the fire time is Now() plus the
        // period. With index 5 that is kStart plus 5400 s, which is 22:47:23.250.
        QCOMPARE(GetFireTime(stkInPeriod, index, QDate(2000, 1, 1), QTime(1, 2, 3)),
                 kStart.addSecs(minutes * 60));
    }

    void fireTimeAt() {
        // A dialog opened at 23:45 proposes 00:15 of the next day; the fire time is that date and time,
        // to the whole second.
        TestClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 45, 10, 400)), 1000);
        const QDateTime proposed = Now().addSecs(30 * 60);
        QCOMPARE(proposed.date(), QDate(2027, 1, 1));
        const QDateTime fire = GetFireTime(stkAtTime, 0, proposed.date(), proposed.time());
        QCOMPARE(fire, QDateTime(QDate(2027, 1, 1), QTime(0, 15, 10)));
        // Dropping the 400 ms still leaves the fire time 29 min 59.6 s after Now(), so it counts
        // as later.
        QVERIFY(IsLaterThan(fire, Now()));
    }

    void clampedTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time");
        // Each field is clamped on its own: 25 becomes 23, 70 becomes 59 and 99 becomes 59.
        // "12:60:00" keeps its hour and seconds and only the minutes become 59.
        QTest::newRow("too large") << "25:70:99" << QTime(23, 59, 59);
        QTest::newRow("in range") << "07:05:09" << QTime(7, 5, 9);
        QTest::newRow("one-digit hour") << " 9:30:00" << QTime(9, 30, 0);
        // Blank fields read as zero, and a space before a one-digit hour is accepted as well.
        QTest::newRow("blank") << "  :  :  " << QTime(0, 0, 0);
        QTest::newRow("just in range") << "23:59:59" << QTime(23, 59, 59);
        QTest::newRow("minutes only over") << "12:60:00" << QTime(12, 59, 0);
    }
    void clampedTime() {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        QCOMPARE(ParseClampedTime(text), time);
    }

    void millisecondTolerance() {
        const QDateTime t = kStart;
        // IsLaterThan needs at least 1 ms of difference, so an equal time is not later.
        QVERIFY(!IsLaterThan(t.addMSecs(0), t));
        QVERIFY(IsLaterThan(t.addMSecs(1), t));
        // IsNotEarlierThan lets the first time be up to 1 ms early. At 2 ms early it fails.
        QVERIFY(IsNotEarlierThan(t.addMSecs(-1), t));
        QVERIFY(!IsNotEarlierThan(t.addMSecs(-2), t));
    }

    void armSlope_data() {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("fadePeriod");
        QTest::addColumn<double>("slope");
        // The slope is (target - volume) divided by the fade minutes, and the fade minutes are 5 ×
        // (index + 1). For index 1 that is 10 minutes: (5 - 100) / 10 = -9.5.
        QTest::newRow("100 to 5 over 10 min") << 100 << 5 << 1 << -9.5;
        QTest::newRow("100 to 5 over 15 min") << 100 << 5 << 2 << -95.0 / 15.0;
        // The fade can also rise. From 3 to 5 over index 0, which is 5 minutes, gives 2 / 5 = 0.4
        // points per minute.
        QTest::newRow("3 up to 5 over 5 min") << 3 << 5 << 0 << 0.4;
        QTest::newRow("0 to 0") << 0 << 0 << 5 << 0.0;
    }
    void armSlope() {
        QFETCH(int, volume);
        QFETCH(int, target);
        QFETCH(int, fadePeriod);
        QFETCH(double, slope);
        TestClock clock(kStart, 1000);
        SetTimerPreferences(sdaPause, stkInPeriod, 5, true, target, fadePeriod);
        SleepTimerTimes times;
        ArmFromPreferences(times, volume);
        QCOMPARE(times.SleepFireTime, kStart.addSecs(90 * 60));
        // Period index 5 fires at 90 minutes, and the fade starts the fade length earlier. For
        // fade index 2 that is 90 - 15 = 75 minutes after arming.
        QCOMPARE(times.FadeStartTime, kStart.addSecs((90 - 5 * (fadePeriod + 1)) * 60));
        QCOMPARE(times.FadeSlope, slope);
    }

    void armKeepsEarlierTimes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fade");
        QTest::addColumn<bool>("fireChanges");
        QTest::newRow("when the book ends") << int(stkWhenAbookEnds) << true << false;
        QTest::newRow("in, no fade") << int(stkInPeriod) << false << true;
    }
    void armKeepsEarlierTimes() {
        QFETCH(int, kind);
        QFETCH(bool, fade);
        QFETCH(bool, fireChanges);
        TestClock clock(kStart, 1000);
        // Three distinct earlier values, so each field can be checked on its own for whether the
        // arming overwrote it.
        const SleepTimerTimes earlier{kStart.addDays(-1), kStart.addDays(-2), -3.25};
        SleepTimerTimes times = earlier;
        SetTimerPreferences(sdaPause, TShutDownTimeKind(kind), 0, fade, 5, 0);
        ArmFromPreferences(times, 80);
        // "in" with index 0 rewrites only the fire time, to kStart plus 600 s. With the fade off,
        // the fade start and slope keep their earlier values.
        QCOMPARE(times.SleepFireTime, fireChanges ? kStart.addSecs(600) : earlier.SleepFireTime);
        QCOMPARE(times.FadeStartTime, earlier.FadeStartTime);
        QCOMPARE(times.FadeSlope, earlier.FadeSlope);
    }

    // The fade value from a volume and a slope (volume points per whole minute) at a moment after the
    // fade start; the slope of an arming is checked with the arming above.
    void fadeVolume_data() {
        QTest::addColumn<int>("volume");
        QTest::addColumn<double>("slope");
        QTest::addColumn<qint64>("msAfterStart");
        QTest::addColumn<int>("expected");
        const double from100to5in15 = -95.0 / 15.0;
        QTest::newRow("at the start") << 100 << from100to5in15 << qint64(0) << 100;
        QTest::newRow("just before a minute") << 100 << from100to5in15 << qint64(59999) << 100;
        // Seven whole minutes at -95/15 give -44.33, which rounds to -44. 100 - 44 = 56.
        QTest::newRow("7 minutes gives 56") << 100 << from100to5in15 << qint64(7 * 60000) << 56;
        // One ms short of 7 minutes counts as 6 whole minutes: -38, so 62.
        QTest::newRow("minutes are truncated") << 100 << from100to5in15 << qint64(7 * 60000 - 1) << 62;
        QTest::newRow("at the fire time the target") << 100 << from100to5in15 << qint64(15 * 60000) << 5;
        // A moment just before the fade start truncates to minute 0, not to -1, so the volume
        // stays at 100.
        QTest::newRow("1 ms before the start is minute 0") << 100 << from100to5in15 << qint64(-1) << 100;
        // These two rows show round half to even: -2.5 becomes -2 and -7.5 becomes -8.
        QTest::newRow("-2.5 rounds to -2") << 30 << -2.5 << qint64(60000) << 28;
        QTest::newRow("-7.5 rounds to -8") << 30 << -2.5 << qint64(3 * 60000) << 22;
        // Only the step is rounded: 31 + round(-2.5) = 31 - 2 = 29. Rounding the sum 28.5 half to
        // even would give 28 instead.
        QTest::newRow("the step is rounded before it is added") << 31 << -2.5 << qint64(60000) << 29;
        QTest::newRow("rising") << 3 << 0.4 << qint64(5 * 60000) << 5;
        // 150000 ms is 2.5 minutes, truncated to 2: 2 × 0.4 = 0.8, which rounds to 1, so 3 + 1 =
        // 4.
        QTest::newRow("rising, halfway") << 3 << 0.4 << qint64(150000) << 4;
        // 90 + 5 × 18.4 = 182, which is clamped to 100.
        QTest::newRow("rising never goes above 100") << 90 << 18.4 << qint64(5 * 60000) << 100;
    }
    void fadeVolume() {
        QFETCH(int, volume);
        QFETCH(double, slope);
        QFETCH(qint64, msAfterStart);
        QFETCH(int, expected);
        SleepTimerTimes times;
        times.FadeStartTime = kStart;
        times.FadeSlope = slope;
        QCOMPARE(FadeVolume(times, volume, kStart.addMSecs(msAfterStart)), expected);
    }

    void fadeAfterVolumeChangeBeforeStart() {
        // Armed at 100 towards 5 over 15 minutes, then set to 50 before the fade: the old slope runs
        // from 50 and is held at 0 at the fire time.
        TestClock clock(kStart, 1000);
        SetTimerPreferences(sdaPause, stkInPeriod, 5, true, 5, 2);
        SleepTimerTimes times;
        ArmFromPreferences(times, 100);
        // The slope armed at 100 is -95/15. Fifteen minutes of it taken from 50 gives 50 - 95 =
        // -45, which is held at 0.
        QCOMPARE(FadeVolume(times, 50, times.SleepFireTime), 0);
    }

    // "in" 10 minutes, no fade: the action comes on the 60th tick after arming.
    void firesInAfterItsPeriod() {
        TestClock clock(kStart, 1000);
        Fakes fakes;
        fakes.stream = fakes.playing = true;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        SetTimerPreferences(sdaPause, stkInPeriod, 0, false, 5, 0);
        fakes.onOptionsOk = [&] { ArmFromPreferences(times, fakes.volume); };
        timer.ToggleClicked(true);
        QVERIFY(timer.tmrFiring()->isActive());
        // Ticks every 10 s of test time. Ten minutes are 600 s, which is 60 ticks, the count
        // checked below.
        QCOMPARE(timer.tmrFiring()->interval(), 10000);
        int ticks = 0;
        // The cap of 100 ticks ends the loop even if the timer never fires.
        while (fakes.toggled && ticks < 100) {
            clock.Advance(10000);
            ++ticks;
            timer.tmrFiringTimer();
        }
        QCOMPARE(ticks, 60);
        // "down" from the click, "options", "down" again after OK, then "pause" and "up" when it
        // fires.
        QCOMPARE(fakes.log, QStringList({"down", "options", "down", "pause", "up"}));
        QVERIFY(!timer.tmrFiring()->isActive());
    }

    // "at": the action comes on the first tick at or after the chosen time, so within 10 s of it.
    void firesAtWithinTenSeconds_data() {
        QTest::addColumn<int>("offsetMs"); // of the chosen time from the arming moment's next second
        QTest::newRow("between ticks") << 5 * 60000 + 3000;
        // 5 min 9.25 s after 21:17:24 is kStart plus 310 s, exactly the 31st tick, so the delay is
        // 0.
        QTest::newRow("on a tick") << 5 * 60000 + 9250;
        // One ms after that tick, so firing waits for the next tick: 9.999 s late, just inside the
        // bound.
        QTest::newRow("just after a tick") << 5 * 60000 + 9251;
    }
    void firesAtWithinTenSeconds() {
        QFETCH(int, offsetMs);
        TestClock clock(kStart, 1000);
        Fakes fakes;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        // The base is the next whole second after kStart. The row offsets then place the chosen
        // time against ticks at kStart plus multiples of 10 s.
        const QDateTime at = QDateTime(kStart.date(), QTime(21, 17, 24)).addMSecs(offsetMs);
        SetTimerPreferences(sdaPause, stkAtTime, 0, false, 5, 0);
        fakes.onOptionsOk = [&] { ArmFromPreferences(times, fakes.volume, at.date(), at.time()); };
        timer.ToggleClicked(true);
        QDateTime firedAt;
        for (int i = 0; i < 100 && fakes.toggled; ++i) {
            clock.Advance(10000);
            timer.tmrFiringTimer();
            if (!fakes.toggled)
                firedAt = Now();
        }
        QVERIFY(firedAt.isValid());
        const qint64 late = at.msecsTo(firedAt);
        // The lower bound of -1 allows the 1 ms by which IsNotEarlierThan lets a tick count as on
        // time.
        QVERIFY2(late >= -1 && late < 10000, qPrintable(QString::number(late)));
    }

    // The fade, tick by tick: the stream takes each new step within 10 s of the minute; a volume change
    // moves the rest of the fade; while muted the tick leaves the volume alone.
    void fadeOverTicks() {
        TestClock clock(kStart, 1000);
        Fakes fakes;
        fakes.stream = fakes.playing = true;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        // Period index 2 fires at 30 minutes, and fade index 2 fades over 15. The fade therefore
        // starts at 900 s, with the slope -95/15 from 100 to 5.
        SetTimerPreferences(sdaPause, stkInPeriod, 2, true, 5, 2); // 30 min, fade over the last 15
        fakes.onOptionsOk = [&] { ArmFromPreferences(times, fakes.volume); };
        timer.ToggleClicked(true);
        fakes.log.clear();

        // As the window timer would: ticks only while it runs.
        auto tickFor = [&](int seconds) {
            for (int s = 0; s < seconds && timer.tmrFiring()->isActive(); s += 10) {
                clock.Advance(10000);
                timer.tmrFiringTimer();
            }
        };
        // 89 ticks reach 890 s, still before the 900 s fade start, so no volume is set.
        tickFor(15 * 60 - 10); // until just before the fade
        QVERIFY(fakes.log.isEmpty());
        QVERIFY(!timer.IsFadeRunning());
        // The tick at 900 s is minute 0 of the fade, so the stream gets 100 unchanged.
        tickFor(10); // the fade starts: first value is the book's volume
        QCOMPARE(fakes.log, QStringList({"volume 100"}));
        fakes.log.clear();
        tickFor(7 * 60); // 7 minutes into the fade
        QCOMPARE(fakes.log.last(), QStringLiteral("volume 56"));
        // Minute 1 gives 100 + round(-6.33) = 94.
        QVERIFY(fakes.log.contains("volume 94")); // one step per minute, -95/15 each

        // The listener sets 80 at minute 7: the slope becomes (5 - 80) / 15 = -5, the stream plays 45.
        fakes.volume = 80;
        QVERIFY(timer.IsFadeRunning());
        // The new slope is worked out from the changed volume to the same target over the full
        // fade length. At minute 7 that gives 80 - 35 = 45.
        QCOMPARE(timer.VolumeChanged(), 45);
        QCOMPARE(times.FadeSlope, -5.0);

        // Muted: the ticks leave the volume alone, and the fade is not running.
        fakes.muted = true;
        fakes.log.clear();
        tickFor(60);
        QVERIFY(fakes.log.isEmpty());
        QVERIFY(!timer.IsFadeRunning());
        // Unmuted at minute 8, back at 80: the fade value applies again.
        fakes.muted = false;
        // At minute 8 with slope -5: 80 - 40 = 40. VolumeChanged returns that value, and the next
        // tick applies it.
        QCOMPARE(timer.VolumeChanged(), 40);
        tickFor(10);
        QCOMPARE(fakes.log, QStringList({"volume 40"}));

        // At the fire time the timer fires and the paused stream gets the book's volume back.
        fakes.log.clear();
        // From 1390 s this reaches the 1800 s fire time. tickFor stops once the window timer
        // stops.
        tickFor(7 * 60);
        // After the pause the stream gets the book's 80 back, so the next start does not play at
        // the faded volume.
        QCOMPARE(fakes.log.mid(fakes.log.size() - 3), QStringList({"pause", "volume 80", "up"}));
        QVERIFY(!timer.tmrFiring()->isActive());
    }

    void switchOffDuringFade() {
        TestClock clock(kStart, 1000);
        Fakes fakes;
        fakes.stream = fakes.playing = true;
        fakes.volume = 70;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        // Index 0 fires at 10 minutes, and fade index 1 also lasts 10 minutes. The fade therefore
        // starts at the arming moment.
        SetTimerPreferences(sdaPause, stkInPeriod, 0, true, 0, 1); // 10 min, fade over all 10
        fakes.onOptionsOk = [&] { ArmFromPreferences(times, fakes.volume); };
        // The fade start is 1 ms in the past once armed; let two minutes of fade pass.
        timer.ToggleClicked(true);
        clock.Advance(120000);
        timer.tmrFiringTimer();
        // The slope is (0 - 70) / 10 = -7, and two minutes give 70 - 14 = 56.
        QCOMPARE(fakes.log.last(), QStringLiteral("volume 56"));
        fakes.log.clear();
        timer.ToggleClicked(false);
        // Switching off logs "up" and puts back the book's 70 ahead of any further fade value.
        QCOMPARE(fakes.log, QStringList({"up", "volume 70"}));
        QVERIFY(!timer.tmrFiring()->isActive());
    }

    void toggleOn_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("ticking");
        QTest::addColumn<QStringList>("log");
        // With no arming callback the times stay empty; these rows check only the button, the
        // dialog and whether the window timer runs.
        QTest::newRow("ok, in") << true << int(stkInPeriod) << true
                                << QStringList({"down", "options", "down"});
        QTest::newRow("ok, at") << true << int(stkAtTime) << true << QStringList({"down", "options", "down"});
        // "When the book ends" is armed without ticking. AbookEnded fires it instead, as endOfBook
        // shows.
        QTest::newRow("ok, book ends")
            << true << int(stkWhenAbookEnds) << false << QStringList({"down", "options", "down"});
        // On Cancel the button goes back up and no timer starts.
        QTest::newRow("cancelled") << false << int(stkInPeriod) << false
                                   << QStringList({"down", "options", "up"});
    }
    void toggleOn() {
        QFETCH(bool, ok);
        QFETCH(int, kind);
        QFETCH(bool, ticking);
        QFETCH(QStringList, log);
        TestClock clock(kStart, 1000);
        Fakes fakes;
        fakes.optionsResult = ok;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        SetTimerPreferences(sdaPause, TShutDownTimeKind(kind), 0, false, 0, 0);
        timer.ToggleClicked(true);
        QCOMPARE(timer.tmrFiring()->isActive(), ticking);
        QCOMPARE(fakes.toggled, ok);
        QCOMPARE(fakes.log, log);
    }

    // Every end action, with and without playback, the countdown run out or cancelled.
    void endActions_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("fade");
        QTest::addColumn<bool>("countdownOk");
        QTest::addColumn<QStringList>("log");
        // After a fade, the pause is followed by the book's 60 coming back. Without playback and
        // without a fade, only "up" is left.
        QTest::newRow("pause while playing")
            << int(sdaPause) << true << true << true << QStringList({"pause", "volume 60", "up"});
        QTest::newRow("pause while paused, no fade")
            << int(sdaPause) << false << false << true << QStringList({"up"});
        // Pause and quit closes the window with no volume reset, even with the fade on.
        QTest::newRow("pause and quit")
            << int(sdaPauseAndQuit) << true << true << true << QStringList({"pause", "close"});
        const char* names[] = {"shut down",    "force shut down", "reboot",
                               "force reboot", "log off",         "force log off"};
        for (int a = sdaShutDown; a <= sdaForceLogOff; ++a) {
            // The power actions run from sdaShutDown to sdaForceLogOff, so a - 2 indexes names
            // from 0.
            QTest::addRow("%s", names[a - 2])
                << a << true << false << true
                << QStringList({"pause", "front", "countdown", QStringLiteral("power %1").arg(a), "close"});
            QTest::addRow("%s cancelled after a fade", names[a - 2])
                << a << true << true << false
                << QStringList({"pause", "front", "countdown", "volume 60", "up"});
        }
        QTest::newRow("shut down, paused, cancelled, no fade")
            << int(sdaShutDown) << false << false << false << QStringList({"front", "countdown", "up"});
    }
    void endActions() {
        QFETCH(int, action);
        QFETCH(bool, playing);
        QFETCH(bool, fade);
        QFETCH(bool, countdownOk);
        QFETCH(QStringList, log);
        TestClock clock(kStart, 1000);
        Fakes fakes;
        fakes.stream = true;
        fakes.playing = playing;
        fakes.volume = 60;
        fakes.countdownResult = countdownOk;
        // The button is already down, as it would be after an arming through the dialog.
        fakes.toggled = true;
        // The fire time is kStart and the fade began ten minutes earlier, so the single tick below
        // fires at once.
        SleepTimerTimes times{kStart, kStart.addSecs(-600), -5.0};
        SleepTimer timer(times, fakes, fakes, fakes);
        SetTimerPreferences(TShutDownAction(action), stkInPeriod, 0, fade, 10, 1);
        timer.tmrFiring()->start();
        timer.tmrFiringTimer(); // the clock stands at the fire time
        QCOMPARE(fakes.log, log);
        QVERIFY(!timer.tmrFiring()->isActive());
    }

    void endOfBook_data() {
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fired");
        QTest::addColumn<QStringList>("log");
        // Only an arming for the book's end fires here. With no stream and no playback, the
        // pause-and-quit logs only "close".
        QTest::newRow("armed for the end") << true << int(stkWhenAbookEnds) << true << QStringList({"close"});
        // Armed for a period, the book's end does nothing. The period's own tick fires it later.
        QTest::newRow("armed for a period") << true << int(stkInPeriod) << false << QStringList();
        QTest::newRow("not armed") << false << int(stkWhenAbookEnds) << false << QStringList();
    }
    void endOfBook() {
        QFETCH(bool, armed);
        QFETCH(int, kind);
        QFETCH(bool, fired);
        QFETCH(QStringList, log);
        TestClock clock(kStart, 1000);
        Fakes fakes; // no stream any more: nothing to pause
        fakes.toggled = armed;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        SetTimerPreferences(sdaPauseAndQuit, TShutDownTimeKind(kind), 0, true, 0, 0);
        QCOMPARE(timer.AbookEnded(), fired);
        QCOMPARE(fakes.log, log);
    }

    void clockSetForwardFires() {
        TestClock clock(kStart, 1000);
        Fakes fakes;
        SleepTimerTimes times;
        SleepTimer timer(times, fakes, fakes, fakes);
        // Period index 9 is 600 minutes, ten hours.
        SetTimerPreferences(sdaPause, stkInPeriod, 9, false, 0, 0); // 10 hours
        fakes.onOptionsOk = [&] { ArmFromPreferences(times, fakes.volume); };
        timer.ToggleClicked(true);
        // One jump of the clock past the fire time, with no ticks in between. The next tick fires,
        // because firing compares against the clock rather than counting ticks.
        clock.SetNow(kStart.addSecs(10 * 3600 + 1));
        timer.tmrFiringTimer();
        QVERIFY(!fakes.toggled);
    }
};

// Runs without a GUI. The window timer is a QTimer, but the tests call its tick slot by hand.
QTEST_GUILESS_MAIN(TestSleepTimer)
#include "tst_sleeptimer.moc"
