// The sleep timer in the window: its two toggles, arming through the options dialog, firing on the
// 10-second step under the test clock and at the end of the book, the fade heard at the sound output,
// and the end actions, the power ones reaching a recording power control whose buses lead nowhere.

#include "audiocapture.h"
#include "modaldriver.h"
#include "windowfixture.h"

#include "common/clock.h"
#include "common/preferences.h"
#include "platform/power/powercontrol.h"
#include "playback/uplayback.h"
#include "ui/dialogs/autoclose.h"
#include "ui/dialogs/timeroptions.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/transport/sleeptimercontrol.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr double kToneAmplitude = 0.5;
const QDateTime kArmedAt(QDate(2026, 12, 1), QTime(22, 0, 0));

// A power control whose buses are connections never made: nothing leaves the process. It records each
// action and how large the library's write-ahead log was when the action came and after the base class
// (which runs the hook set before the session ends) had it.
class RecordingPower : public LogindPowerControl {
public:
    explicit RecordingPower(QString walPath)
        : LogindPowerControl(QDBusConnection(QStringLiteral("velmora-test-no-system-bus")),
                             QDBusConnection(QStringLiteral("velmora-test-no-session-bus"))),
          m_walPath(std::move(walPath)) {}

    bool Perform(PowerAction action) override {
        walBefore = QFileInfo(m_walPath).size();
        const bool accepted = LogindPowerControl::Perform(action);
        walAfter = QFileInfo(m_walPath).size();
        actions << action;
        return accepted;
    }

    QList<PowerAction> actions;
    qint64 walBefore = -1;
    qint64 walAfter = -1;

private:
    QString m_walPath;
};

// What the options dialog is answered with.
struct Choice {
    int action = sdaPause;
    int kind = stkInPeriod;
    int periodIdx = 0; // "in": 0 = 10 minutes, 1 = 20 minutes
    int atSecs = -1;   // "at": seconds after midnight of the armed day
    bool fade = false; // 5 percents over 10 minutes
    bool ok = true;
};

} // namespace

class TestSleepTimerWindow : public QObject {
    Q_OBJECT

    WindowFixture w;
    OutputCapture m_output;
    std::int32_t m_book = 0;
    RecordingPower* m_power = nullptr;
    int m_optionsShown = 0;

    bool StartBook(int seconds, std::int64_t posMs) {
        m_book = w.AddBook({.name = QStringLiteral("Night"),
                            .files = {MakeToneWav(w.home(), seconds, kToneAmplitude)},
                            .currentFile = 0,
                            .posMs = posMs});
        w.SetLastAbook(m_book);
        if (!w.Start()) {
            return false;
        }
        auto power = std::make_unique<RecordingPower>(w.DatabasePath() + QStringLiteral("-wal"));
        m_power = power.get();
        w.fm().sleepTimer().SetPowerControl(std::move(power));
        return true;
    }

    SleepTimer& timer() const { return w.fm().sleepTimer().timer(); }
    QToolButton* button() const { return w.panel().ssbtTimer; }
    QAction* item() const { return w.action(QStringLiteral("miTimer")); }
    bool Armed() const { return button()->isChecked() && item()->isChecked(); }
    bool Off() const { return !button()->isChecked() && !item()->isChecked(); }

    // Switches the timer on (the button, or the menu item) and answers its dialog.
    void SwitchOn(const Choice& c, bool byMenu = false) {
        ModalDriver<TfmTimerOptions> driver([this, c](TfmTimerOptions* d) {
            ++m_optionsShown;
            d->skcmbAction->setCurrentIndex(c.action);
            QRadioButton* kind = c.kind == stkWhenAbookEnds ? d->scrbWhenEnd
                                 : c.kind == stkInPeriod    ? d->scrbIn
                                                            : d->scrbAt;
            kind->setChecked(true);
            d->skcmbPeriods->setCurrentIndex(c.periodIdx);
            if (c.atSecs >= 0) {
                d->skteTime->setText(QTime(0, 0).addSecs(c.atSecs).toString(QStringLiteral("hh:mm:ss")));
                d->skdeDate->setDate(kArmedAt.date());
            }
            d->scrbDownVolume->setChecked(c.fade);
            d->skcmbPercents->setCurrentIndex(18);  // 5 percents
            d->skcmbDownPeriod->setCurrentIndex(1); // 10 minutes
            QTest::mouseClick(c.ok ? d->skbtOk : d->skbtCancel, Qt::LeftButton);
        });
        if (byMenu) {
            item()->trigger();
        } else {
            QTest::mouseClick(button(), Qt::LeftButton);
        }
        QVERIFY(driver.Acted());
        QVERIFY(!driver.TimedOut());
    }

    // Steps the clock 10 s at a time, running the tick each time, until the timer fired (its tick
    // stopped) or maxTicks ran; returns the number of ticks it took, or 0.
    int TickUntilFired(TestClock& clock, int maxTicks) {
        for (int tick = 1; tick <= maxTicks; ++tick) {
            clock.Advance(10000);
            timer().tmrFiringTimer();
            if (!timer().tmrFiring()->isActive()) {
                return tick;
            }
        }
        return 0;
    }

    // Empty when the output plays the tone at the volume given, else what it plays at.
    QString HeardMismatch(int volume) const {
        const double peak = m_output.RecentPeak();
        if (std::fabs(peak - kToneAmplitude * volume / 100.0) < 0.02) {
            return {};
        }
        return QStringLiteral("the output plays at %1%").arg(peak / kToneAmplitude * 100.0, 0, 'f', 1);
    }

    QString Stored(const char* column) const { return w.BookField(m_book, QLatin1String(column)); }

private slots:
    void init() {
        w.SetUp();
        m_output.Install(w.home());
        m_optionsShown = 0;
        m_power = nullptr;
    }
    void cleanup() { w.TearDown(); }

    // Both toggles show one state whichever was used, the dialog comes once per switching on, and
    // switching off shows nothing.
    // The date the dialog proposes is shown as the user's locale writes it, in a program started in
    // that locale (which makes the C locale its default for numbers), with the whole year.
    void dateFollowsTheSystemLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("German") << "de_DE.UTF-8"
                                << "02.01.2027";
        QTest::newRow("American") << "en_US.UTF-8"
                                  << "1/2/2027";
        QTest::newRow("British") << "en_GB.UTF-8"
                                 << "02/01/2027";
    }
    void dateFollowsTheSystemLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--shown-date-child")});
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), shown);
    }

    void togglesInStep_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("ok");
        QTest::newRow("button, OK") << false << true;
        QTest::newRow("menu, OK") << true << true;
        QTest::newRow("button, Cancel") << false << false;
        QTest::newRow("menu, Cancel") << true << false;
    }
    void togglesInStep() {
        QFETCH(bool, byMenu);
        QFETCH(bool, ok);
        QVERIFY(StartBook(20, 0));
        TestClock clock(kArmedAt, 1000);

        SwitchOn({.kind = stkInPeriod, .periodIdx = 0, .ok = ok}, byMenu);
        QCOMPARE(m_optionsShown, 1);
        QCOMPARE(Armed(), ok);
        QCOMPARE(Off(), !ok);
        QCOMPARE(timer().tmrFiring()->isActive(), ok);
        if (!ok) {
            return;
        }
        QCOMPARE(w.state().Sleep.SleepFireTime, kArmedAt.addSecs(10 * 60));

        // Off through the other control.
        if (byMenu) {
            QTest::mouseClick(button(), Qt::LeftButton);
        } else {
            item()->trigger();
        }
        QVERIFY(Off());
        QVERIFY(!timer().tmrFiring()->isActive());
        QCOMPARE(m_optionsShown, 1);
    }

    // "in" fires on the tick that completes its period, "at" within 10 s after its time; both pause and
    // store the place, and leave the timer off.
    void firesOnItsTick_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("periodIdx");
        QTest::addColumn<QTime>("atTime");
        QTest::addColumn<int>("tick");
        QTest::newRow("in 10 minutes: the 60th tick") << int(stkInPeriod) << 0 << QTime() << 60;
        QTest::newRow("in 20 minutes: the 120th tick") << int(stkInPeriod) << 1 << QTime() << 120;
        QTest::newRow("at 22:05:03: the tick at 22:05:10") << int(stkAtTime) << 0 << QTime(22, 5, 3) << 31;
        QTest::newRow("at 22:05:00: the tick at 22:05:00") << int(stkAtTime) << 0 << QTime(22, 5, 0) << 30;
    }
    void firesOnItsTick() {
        QFETCH(int, kind);
        QFETCH(int, periodIdx);
        QFETCH(QTime, atTime);
        QFETCH(int, tick);
        QVERIFY(StartBook(20, 4000));
        TestClock clock(kArmedAt, 1000);
        QVERIFY(w.PlayAndWait());
        SwitchOn({.kind = kind,
                  .periodIdx = periodIdx,
                  .atSecs = atTime.isValid() ? QTime(0, 0).secsTo(atTime) : -1});
        QVERIFY(Armed());

        QCOMPARE(TickUntilFired(clock, 200), tick);
        QVERIFY(Off());
        QVERIFY(!timer().tmrFiring()->isActive());
        QCOMPARE(PlaybackState, psPaused);
        QVERIFY(Stored("AbookPos").toLongLong() >= 4000);
        QVERIFY(w.fm().isVisible());
    }

    // Armed for the end of the book: no tick runs; the book playing to its end fires the action.
    void firesAtTheEndOfTheBook_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("windowStays");
        QTest::newRow("pause") << int(sdaPause) << true;
        QTest::newRow("pause and quit") << int(sdaPauseAndQuit) << false;
    }
    void firesAtTheEndOfTheBook() {
        QFETCH(int, action);
        QFETCH(bool, windowStays);
        QVERIFY(StartBook(3, 2000));
        SwitchOn({.action = action, .kind = stkWhenAbookEnds});
        QVERIFY(Armed());
        QVERIFY(!timer().tmrFiring()->isActive());

        QVERIFY(w.PlayAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(PlaybackState, psStopped, 8000);
        QCOMPARE(w.fm().isVisible(), windowStays);
        if (windowStays) {
            QVERIFY(Off());
        }
        QCOMPARE(Stored("AbookPos"), QStringLiteral("0")); // the end of the book left its start
    }

    // The fade over time as heard: the ticks lower the stream minute by minute while the book's volume
    // stays; a volume change moves the rest of the fade, mute keeps the tick off the stream, and
    // switching the timer off gives the book's volume back at once.
    void fadeHeardOverTime() {
        QVERIFY(StartBook(20, 0));
        TestClock clock(kArmedAt, 1000);
        QVERIFY(w.PlayAndWait());
        SwitchOn({.kind = stkInPeriod, .periodIdx = 1, .fade = true}); // fires at 22:20, fades from 22:10
        QCOMPARE(w.state().Sleep.FadeStartTime, kArmedAt.addSecs(10 * 60));
        QCOMPARE(w.state().Sleep.FadeSlope, -9.5);

        QCOMPARE(TickUntilFired(clock, 60), 0); // to 22:10:00, the fade's start
        QCOMPARE(HeardMismatch(100), QString());
        QCOMPARE(TickUntilFired(clock, 30), 0); // 22:15:00: 100 - 47.5, rounded to even
        QCOMPARE(HeardMismatch(52), QString());
        QCOMPARE(w.panel().sslVolume->text(), QStringLiteral("Volume: 100%"));
        QCOMPARE(Stored("AbookVolume"), QStringLiteral("100"));

        w.panel().stbVolume->SetValue(80); // slope (5 - 80) / 10, from 80: 80 - 37.5 rounded
        QCOMPARE(w.state().Sleep.FadeSlope, -7.5);
        QCOMPARE(HeardMismatch(42), QString());
        QCOMPARE(Stored("AbookVolume"), QStringLiteral("80"));

        QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton);
        QCOMPARE(TickUntilFired(clock, 6), 0); // 22:16:00: muted, the tick leaves the stream silent
        QCOMPARE(HeardMismatch(0), QString());
        QTest::mouseClick(w.panel().ssbtMute, Qt::LeftButton); // back to 80, six minutes in: 80 - 45
        QCOMPARE(HeardMismatch(35), QString());

        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(Off());
        QCOMPARE(HeardMismatch(80), QString());
    }

    // The power actions: the countdown runs out and the power control gets the action after the library
    // was checkpointed, then the window closes; a cancelled countdown leaves everything paused and off.
    void powerActions_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("power");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, int action, bool accept, PowerAction power, const char* word) {
            QTest::newRow(name)
                << action << accept << int(power)
                << QStringLiteral("The system will be %1 in 30 seconds\u2026").arg(QLatin1String(word));
        };
        row("shut down", sdaShutDown, true, PowerAction::PowerOff, "shut down");
        row("force shut down", sdaForceShutDown, true, PowerAction::ForcePowerOff, "shut down forcibly");
        row("reboot", sdaReboot, true, PowerAction::Reboot, "rebooted");
        row("force reboot", sdaForceReboot, true, PowerAction::ForceReboot, "rebooted forcibly");
        row("log off", sdaLogOff, true, PowerAction::LogOff, "logged off");
        row("force log off", sdaForceLogOff, true, PowerAction::ForceLogOff, "logged off forcibly");
        row("shut down, cancelled", sdaShutDown, false, PowerAction::PowerOff, "shut down");
    }
    void powerActions() {
        QFETCH(int, action);
        QFETCH(bool, accept);
        QFETCH(int, power);
        QFETCH(QString, text);
        QVERIFY(StartBook(20, 4000));
        TestClock clock(kArmedAt, 1000);
        QVERIFY(w.PlayAndWait());
        SwitchOn({.action = action, .kind = stkInPeriod, .periodIdx = 0});

        QString shown;
        ModalDriver<TfmAutoClose> countdown([&](TfmAutoClose* d) {
            shown = d->sslText->text();
            if (accept) {
                for (int second = 0; second < 30; ++second) {
                    d->tmrCountdownTimer(); // the thirtieth closes it with OK
                }
            } else {
                QTest::mouseClick(d->skbtCancel, Qt::LeftButton);
            }
        });
        QCOMPARE(TickUntilFired(clock, 60), 60);
        QVERIFY(countdown.Acted());
        QVERIFY(!countdown.TimedOut());
        QCOMPARE(shown, text);
        QCOMPARE(PlaybackState, psPaused);
        QVERIFY(Stored("AbookPos").toLongLong() >= 4000);

        if (accept) {
            QCOMPARE(m_power->actions, QList<PowerAction>{PowerAction(power)});
            QVERIFY(m_power->walBefore > 0); // the pause's write was still in the log
            QCOMPARE(m_power->walAfter, qint64(0));
            QVERIFY(!w.fm().isVisible());
        } else {
            QVERIFY(m_power->actions.isEmpty());
            QVERIFY(w.fm().isVisible());
            QVERIFY(Off());
        }
    }
};

// The child of dateFollowsTheSystemLocale: the program started in the locale its environment names,
// the sleep timer switched on half an hour before midnight, and the date its dialog shows written out.
static int ShownDateChild(int argc, char** argv) {
    QApplication app(argc, argv);
    WindowFixture w;
    w.SetUp();
    TestClock clock(QDateTime(QDate(2027, 1, 1), QTime(23, 50)), 1000);
    if (!w.Start()) {
        return 2;
    }
    QString shown;
    {
        ModalDriver<TfmTimerOptions> driver([&shown](TfmTimerOptions* d) {
            shown = d->skdeDate->text();
            QTest::mouseClick(d->skbtCancel, Qt::LeftButton);
        });
        QTest::mouseClick(w.panel().ssbtTimer, Qt::LeftButton);
        if (!driver.Acted()) {
            return 3;
        }
    }
    w.TearDown();
    std::printf("%s\n", shown.toUtf8().constData());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--shown-date-child") == 0) {
        return ShownDateChild(argc, argv);
    }
    QApplication app(argc, argv);
    TestSleepTimerWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sleeptimerwindow.moc"
