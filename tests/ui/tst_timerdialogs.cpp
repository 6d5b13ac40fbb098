// The sleep timer's options dialog and the shutdown countdown: controls, mappings, enabling, warnings,
// arming, and the countdown's text and result.

#include "common/clock.h"
#include "common/preferences.h"
#include "modaldriver.h"
#include "testhome.h"
#include "timer/sleeptimes.h"
#include "ui/dialogs/autoclose.h"
#include "ui/dialogs/timeroptions.h"
#include "ui/kit/dialogseam.h"
#include "ui/kit/skins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

// The fixed moment most slots hand to TestClock. At 14:10 the dialog's half-hour proposal stays on
// the same date, and the okChecks times are read against it: 14:09 is past and 14:30 is twenty
// minutes ahead.
const QDateTime kNow(QDate(2026, 5, 20), QTime(14, 10, 0));

using velmora::test::ModalDriver;

// Writes the six timer preferences straight into the globals, casting plain ints so data rows can
// hold ints. The order is action, time kind (0 when the book ends, 1 in, 2 at), period index, fade
// flag, fade percent and fade period index.
void SetTimerPreferences(int action, int kind, int period, bool fade, int percents, int fadePeriod) {
    ShutDownAction = TShutDownAction(action);
    ShutDownTimeKind = TShutDownTimeKind(kind);
    ShutDownPeriod = std::uint8_t(period);
    DownVolumeEnabled = fade;
    DownVolumePercents = percents;
    DownVolumePeriod = std::uint8_t(fadePeriod);
}

// Gathers the item texts in index order, so a whole list is compared in one QCOMPARE and a wrong
// order fails as surely as a wrong word.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// The enabled states of the dependent controls, in the order of the enabling table.
QString Enabled(const TfmTimerOptions& d) {
    // Builds one '1' or '0' per control. isEnabledTo against the dialog judges each control by its
    // own state and its parents' below the dialog, so the dialog's own enabled state does not
    // count. For example, "1001111" reads: periods on, time and date off, and box, percents, label
    // and fade period on.
    QString s;
    for (const QWidget* w :
         {static_cast<const QWidget*>(d.skcmbPeriods), static_cast<const QWidget*>(d.skteTime),
          static_cast<const QWidget*>(d.skdeDate), static_cast<const QWidget*>(d.scrbDownVolume),
          static_cast<const QWidget*>(d.skcmbPercents), static_cast<const QWidget*>(d.sslDuring),
          static_cast<const QWidget*>(d.skcmbDownPeriod)})
        s += w->isEnabledTo(const_cast<TfmTimerOptions*>(&d)) ? '1' : '0';
    return s;
}

} // namespace

// initTestCase makes the temporary home once. init restores the locale, the preferences and an
// absent settings file before every slot, so no slot sees values another one saved.
class TestTimerDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;

private slots:
    // The home lives for the whole run through m_home, and IniPath points into its working
    // directory, so every save the dialogs make lands there.
    void initTestCase() {
        m_home = std::make_unique<TestHome>();
        IniPath = m_home->cwd() + "/Velmora.ini";
    }
    void init() {
        // US English fixes the translated texts and the time format to the ones spelt out below.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Defaults: pause playback, "in", the first period, and the fade ticked at 5 percent over
        // the second fade period.
        SetTimerPreferences(0, 1, 0, true, 5, 1);
        // Deleting the file lets showAndArm prove that Cancel writes nothing.
        QFile::remove(IniPath);
    }

    void controls() {
        // The clock is fixed because the dialog proposes its "at" time from the current one.
        TestClock clock(kNow, 1000);
        TfmTimerOptions d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Sleep Timer Options"));
        QCOMPARE(d.size(), QSize(546, 181));
        QCOMPARE(Items(d.skcmbAction),
                 QStringList({"Pause playback", "Pause playback and quit", "Shut down the computer",
                              "Force shut down", "Reboot the computer", "Force reboot the computer",
                              "Log off", "Force log off"}));
        QCOMPARE(Items(d.skcmbPeriods),
                 QStringList({"10 minutes", "20 minutes", "30 minutes", "45 minutes", "1 hour",
                              "1 hour and 30 minutes", "2 hours", "3 hours", "5 hours", "10 hours"}));
        // Twenty entries fall by 5 from 95 to 0, so a percent p sits at index (95 − p) / 5: 0
        // lands at 19, 50 at 9 and 5 at 18, as loadAndSave expects.
        const QStringList percents = Items(d.skcmbPercents);
        QCOMPARE(percents.size(), 20);
        QCOMPARE(percents.first(), QStringLiteral("95 percents"));
        QCOMPARE(percents.at(1), QStringLiteral("90 percents"));
        QCOMPARE(percents.last(), QStringLiteral("0 percents"));
        QCOMPARE(Items(d.skcmbDownPeriod), QStringList({"5 minutes", "10 minutes", "15 minutes", "20 minutes",
                                                        "25 minutes", "30 minutes"}));
        // Each entry holds the expected geometry, in parent coordinates, and the caption of a
        // placed control. The caption is only checked for buttons, so the combos and editors carry
        // an empty text that is never read.
        const struct {
            QWidget* w;
            QRect r;
            QString text;
        } placed[] = {
            {d.skcmbAction, {16, 16, 177, 20}, {}},
            {d.scrbWhenEnd, {208, 16, 273, 25}, "when the audiobook ends"},
            {d.scrbIn, {208, 40, 57, 25}, "in"},
            {d.skcmbPeriods, {272, 42, 145, 20}, {}},
            {d.scrbAt, {208, 64, 57, 25}, "at"},
            {d.skteTime, {272, 66, 81, 18}, {}},
            {d.skdeDate, {360, 66, 113, 18}, {}},
            {d.scrbDownVolume, {16, 100, 150, 25}, "Down the volume level to"},
            {d.skcmbPercents, {172, 102, 120, 20}, {}},
            {d.skcmbDownPeriod, {410, 102, 120, 20}, {}},
            {d.skbtOk, {170, 140, 97, 25}, "OK"},
            {d.skbtCancel, {279, 140, 97, 25}, "Cancel"},
        };
        for (const auto& p : placed) {
            QCOMPARE(p.w->geometry(), p.r);
            if (auto* b = qobject_cast<QAbstractButton*>(p.w))
                QCOMPARE(b->text(), p.text);
        }
        // No text is clipped by its control.
        for (const QWidget* w : std::initializer_list<const QWidget*>{d.scrbWhenEnd, d.scrbIn, d.scrbAt,
                                                                      d.scrbDownVolume, d.sslDuring})
            QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(w->objectName()));
        QCOMPARE(d.sslDuring->text(), QStringLiteral("during the last"));
        QCOMPARE(d.sslDuring->pos(), QPoint(328, 105));
        // OK is the default button, so Enter in the dialog presses it.
        QVERIFY(d.skbtOk->isDefault());
        QVERIFY(d.scrbDownVolume->isChecked());
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        // The tab order runs action, the three radios, period, time, date, box, percent, fade, OK, Cancel.
        QCOMPARE(d.skcmbAction->nextInFocusChain(), static_cast<QWidget*>(d.scrbWhenEnd));
    }

    // The second row crosses midnight and the new year, so the proposed date must move with the
    // time. Its seconds, 07, are carried into the proposal unrounded.
    void proposesHalfAnHourAhead_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QDate>("date");
        QTest::newRow("afternoon") << kNow << "14:40:00" << kNow.date();
        QTest::newRow("past midnight")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 45, 7)) << "00:15:07" << QDate(2027, 1, 1);
    }
    // Each row runs its own clock. The proposal is read back through the time text and the date
    // editor, then through GetFireTime.
    void proposesHalfAnHourAhead() {
        QFETCH(QDateTime, now);
        QFETCH(QString, time);
        QFETCH(QDate, date);
        TestClock clock(now, 1000);
        TfmTimerOptions d(nullptr);
        QCOMPARE(d.skteTime->text(), time);
        QCOMPARE(d.skdeDate->date(), date);
        // "at" as proposed fires then, and that is in the future.
        d.scrbAt->setChecked(true);
        QCOMPARE(d.GetFireTime(), QDateTime(date, QTime::fromString(time, "hh:mm:ss")));
        QVERIFY(IsLaterThan(d.GetFireTime(), Now()));
    }

    // The field is emptied and the cursor put at the start, so the six digits fill hours, minutes
    // and seconds. The editor keeps 25:70:99 as typed, while GetFireTime resolves it to 23:59:59
    // on today's date rather than to an invalid time or a later day.
    void typedTimeIsClamped() {
        TestClock clock(kNow, 1000);
        TfmTimerOptions d(nullptr);
        d.scrbAt->setChecked(true);
        d.skteTime->clear();
        d.skteTime->setCursorPosition(0);
        QTest::keyClicks(d.skteTime, "257099");
        QCOMPARE(d.skteTime->text(), QStringLiteral("25:70:99"));
        QCOMPARE(d.GetFireTime(), QDateTime(kNow.date(), QTime(23, 59, 59)));
    }

    // Opening maps the preferences onto the controls and the enabling table holds at once; saving
    // maps them back unchanged.
    void loadAndSave_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("fade");
        QTest::addColumn<int>("percents");
        QTest::addColumn<int>("fadePeriod");
        QTest::addColumn<int>("percentIndex");
        QTest::addColumn<QString>("enabled"); // periods, time, date, box, percents, label, fade period
        // Kind 1 ("in") with the fade ticked enables the period list and the whole fade group, but
        // not time and date. 0 percent is the last entry, index 19.
        QTest::newRow("0 percents") << 0 << 1 << 3 << true << 0 << 2 << 19 << "1001111";
        // "at" turns the time and date on and the period list off. 95 percent is the first entry.
        QTest::newRow("95 percents") << 7 << 2 << 9 << true << 95 << 5 << 0 << "0111111";
        // Unticked, the box stays enabled while the three fade controls go off.
        QTest::newRow("in, no fade") << 3 << 1 << 0 << false << 50 << 0 << 9 << "1001000";
        // When the book ends, all seven are off whether the box is ticked or not, as the next row
        // shows.
        QTest::newRow("book ends with fade") << 1 << 0 << 5 << true << 5 << 1 << 18 << "0000000";
        QTest::newRow("book ends, no fade") << 2 << 0 << 5 << false << 5 << 1 << 18 << "0000000";
    }
    // The checks run right after LoadFromPreferences with no event processed, so the enabling
    // string must follow from loading itself.
    void loadAndSave() {
        QFETCH(int, action);
        QFETCH(int, kind);
        QFETCH(int, period);
        QFETCH(bool, fade);
        QFETCH(int, percents);
        QFETCH(int, fadePeriod);
        QFETCH(int, percentIndex);
        QFETCH(QString, enabled);
        TestClock clock(kNow, 1000);
        SetTimerPreferences(action, kind, period, fade, percents, fadePeriod);
        TfmTimerOptions d(nullptr);
        d.LoadFromPreferences();
        QCOMPARE(d.skcmbAction->currentIndex(), action);
        QCOMPARE(d.scrbWhenEnd->isChecked(), kind == 0);
        QCOMPARE(d.scrbIn->isChecked(), kind == 1);
        QCOMPARE(d.scrbAt->isChecked(), kind == 2);
        QCOMPARE(d.skcmbPeriods->currentIndex(), period);
        QCOMPARE(d.scrbDownVolume->isChecked(), fade);
        QCOMPARE(d.skcmbPercents->currentIndex(), percentIndex);
        QCOMPARE(d.skcmbDownPeriod->currentIndex(), fadePeriod);
        QCOMPARE(Enabled(d), enabled);

        // Every global is overwritten before saving. The fade flag is always the opposite of the
        // row's, and 55 percent matches no row, so those values can only come back by
        // SaveToPreferences reading the controls.
        SetTimerPreferences(0, 1, 0, !fade, 55, 0);
        d.SaveToPreferences();
        QCOMPARE(int(ShutDownAction), action);
        QCOMPARE(int(ShutDownTimeKind), kind);
        QCOMPARE(int(ShutDownPeriod), period);
        QCOMPARE(DownVolumeEnabled, fade);
        QCOMPARE(DownVolumePercents, percents);
        QCOMPARE(int(DownVolumePeriod), fadePeriod);
    }

    // from is the time kind loaded, radio the index of the radio then clicked (same numbering),
    // and box the fade tick loaded. enabled is the string after the click.
    void enablingTable_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("radio");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("book ends -> in, ticked") << 0 << 1 << true << "1001111";
        QTest::newRow("book ends -> at, unticked") << 0 << 2 << false << "0111000";
        QTest::newRow("in -> book ends, ticked") << 1 << 0 << true << "0000000";
        QTest::newRow("in -> at, ticked") << 1 << 2 << true << "0111111";
        QTest::newRow("at -> in, unticked") << 2 << 1 << false << "1001000";
    }
    void enablingTable() {
        QFETCH(int, from);
        QFETCH(int, radio);
        QFETCH(bool, box);
        QFETCH(QString, enabled);
        TestClock clock(kNow, 1000);
        // Percent and fade period are the same in every row, so only kind and tick vary.
        SetTimerPreferences(0, from, 0, box, 5, 0);
        TfmTimerOptions d(nullptr);
        d.LoadFromPreferences();
        // The dialog is shown so the mouse clicks reach the radios and the box as real events.
        d.show();
        // Indexed by the time-kind number, in the same order loadAndSave checks.
        QRadioButton* radios[] = {d.scrbWhenEnd, d.scrbIn, d.scrbAt};
        QTest::mouseClick(radios[radio], Qt::LeftButton);
        QVERIFY(radios[radio]->isChecked());
        QCOMPARE(Enabled(d), enabled);
        QCOMPARE(d.scrbDownVolume->isChecked(), box); // a disabled box keeps its tick
        // With the "when the audiobook ends" radio the box is itself disabled, so it is clicked
        // only for the other two. A click flips the tick: a ticked box then turns the last three
        // off, and an unticked one turns them on.
        if (radio != 0) {
            // The box switches the three fade controls.
            QTest::mouseClick(d.scrbDownVolume, Qt::LeftButton);
            QCOMPARE(Enabled(d).right(3), box ? QStringLiteral("000") : QStringLiteral("111"));
        }
    }

    // OK with a setting that cannot fire in the future keeps the dialog open with a warning and the
    // focus on the control to correct.
    void okChecks_data() {
        // Period index 0 is 10 minutes and 1 is 20. Fade period index 1 is 10, 2 is 15 and 4 is 25
        // minutes. The fade begins that long before the firing time, and both checks demand
        // strictly later than now.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("time"); // for "at", on today's date
        QTest::addColumn<bool>("fade");
        QTest::addColumn<int>("fadePeriod");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("focus");
        const QString first = "The firing time must be later than the current time.";
        const QString second = "The down volume period's beginning must be later than the current time.";
        // 14:09 is a minute before kNow. 14:10 equals it and still fails, and the firing check
        // wins over the fade check even with the box ticked.
        QTest::newRow("at, time past") << 2 << 0 << "14:09:00" << false << 0 << first << "skteTime";
        QTest::newRow("at, time now") << 2 << 0 << "14:10:00" << true << 0 << first << "skteTime";
        // Firing at 14:30 with a 25-minute fade would begin at 14:05, before 14:10. With 15
        // minutes it begins at 14:15, which passes.
        QTest::newRow("at, 20 min with 25 min fade")
            << 2 << 0 << "14:30:00" << true << 4 << second << "skcmbDownPeriod";
        QTest::newRow("at, 20 min with 15 min fade")
            << 2 << 0 << "14:30:00" << true << 2 << QString() << QString();
        // Ten minutes ahead with a ten-minute fade begins exactly now and fails. Unticked, the
        // fade is not checked at all.
        QTest::newRow("in 10 min with 10 min fade")
            << 1 << 0 << "" << true << 1 << second << "skcmbDownPeriod";
        QTest::newRow("in 10 min with 10 min fade unticked")
            << 1 << 0 << "" << false << 1 << QString() << QString();
        QTest::newRow("in 20 min with 10 min fade") << 1 << 1 << "" << true << 1 << QString() << QString();
        // Midnight today is past, but with "when the audiobook ends" no time is checked.
        QTest::newRow("book ends") << 0 << 0 << "00:00:00" << true << 5 << QString() << QString();
    }
    void okChecks() {
        QFETCH(int, kind);
        QFETCH(int, period);
        QFETCH(QString, time);
        QFETCH(bool, fade);
        QFETCH(int, fadePeriod);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        TestClock clock(kNow, 1000);
        SetTimerPreferences(0, kind, period, fade, 5, fadePeriod);
        // Collects the messages the dialog asks to show, so the warning is read back by text,
        // caption, type and buttons.
        DialogAnswerer answerer;
        TfmTimerOptions d(nullptr);
        d.LoadFromPreferences();
        // Rows for "in" leave the time empty and keep the loaded proposal. The others set the time
        // on kNow's date, replacing the proposed date.
        if (!time.isEmpty()) {
            d.skteTime->setText(time);
            d.skdeDate->setDate(kNow.date());
        }
        d.show();
        // Waiting for exposure lets the dialog hold focus, which the warning rows read back.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.skbtOk, Qt::LeftButton);
        if (warning.isEmpty()) {
            QVERIFY(answerer.Asked().isEmpty());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(!d.isVisible());
        } else {
            QCOMPARE(answerer.Asked().size(), 1);
            const DialogRequest& box = answerer.Asked().constFirst();
            QCOMPARE(box.text, warning);
            QCOMPARE(box.caption, QStringLiteral("Warning"));
            QCOMPARE(box.type, MsgType::Warning);
            QCOMPARE(box.buttons, MsgButtons::OK);
            QVERIFY(d.isVisible());
            // result() stays 0, which is also the value of QDialog::Rejected, while the dialog
            // stays open.
            QCOMPARE(d.result(), 0);
            QVERIFY(d.focusWidget());
            QCOMPARE(d.focusWidget()->objectName(), focus);
        }
    }

    // The whole showing: OK saves the six values to the settings file and arms; Cancel does neither.
    void showAndArm_data() {
        // ok picks the button and kind the radio chosen. armed says whether the times should
        // change. "when the audiobook ends" is saved but does not arm.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("armed");
        QTest::newRow("in, OK") << true << 1 << true;
        QTest::newRow("book ends, OK") << true << 0 << false;
        QTest::newRow("in, Cancel") << false << 1 << false;
    }
    void showAndArm() {
        QFETCH(bool, ok);
        QFETCH(int, kind);
        QFETCH(bool, armed);
        TestClock clock(kNow, 1000);
        SetTimerPreferences(0, 1, 0, false, 0, 0);
        // Times a day and two days in the past with slope 1.5, so an untouched struct can be told
        // apart from an armed one.
        const SleepTimerTimes earlier{kNow.addDays(-1), kNow.addDays(-2), 1.5};
        SleepTimerTimes times = earlier;
        QWidget owner;
        int volumeAsked = 0;
        // The lambda acts on the dialog ShowTimerOptions opens, and driver.Acted() proves it ran.
        // Action index 4 is "Reboot the computer".
        ModalDriver<TfmTimerOptions> driver([&](TfmTimerOptions* d) {
            QCOMPARE(d->parentWidget(), &owner);
            d->skcmbAction->setCurrentIndex(4);
            (kind == 0 ? d->scrbWhenEnd : d->scrbIn)->setChecked(true);
            d->skcmbPeriods->setCurrentIndex(2); // 30 minutes
            d->scrbDownVolume->setChecked(true);
            d->skcmbPercents->setCurrentIndex(19);  // 0 percents
            d->skcmbDownPeriod->setCurrentIndex(1); // 10 minutes
            QTest::mouseClick(ok ? d->skbtOk : d->skbtCancel, Qt::LeftButton);
        });
        // The callback reports the current volume, 40, and counts how often it is asked.
        const int result = ShowTimerOptions(&owner, times, [&] {
            ++volumeAsked;
            return 40;
        });
        QVERIFY(driver.Acted());
        QCOMPARE(result, ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QFile ini(IniPath);
        if (ok) {
            QVERIFY(ini.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(ini.readAll());
            // The six keys appear as plain lines in the file, with the tick saved as 1.
            for (const QString& line :
                 {QStringLiteral("ShutDownAction=4"), QStringLiteral("ShutDownTimeKind=%1").arg(kind),
                  QStringLiteral("ShutDownPeriod=2"), QStringLiteral("DownVolumeEnabled=1"),
                  QStringLiteral("DownVolumePercents=0"), QStringLiteral("DownVolumePeriod=1")})
                QVERIFY2(text.contains(line), qPrintable(line + " in\n" + text));
            QCOMPARE(int(ShutDownAction), 4);
        } else {
            // init removed the file, so its absence means Cancel saved nothing. The action global
            // also keeps the 0 set above.
            QVERIFY(!ini.exists());
            QCOMPARE(int(ShutDownAction), 0);
        }
        if (armed) {
            // Firing is at 14:40, thirty minutes on, and the fade starts its ten minutes earlier,
            // at 14:30. The slope is (0 − 40) / 10 = −4.0: from the volume the callback gave down
            // to 0 percent, over the fade's minutes.
            QCOMPARE(times.SleepFireTime, kNow.addSecs(30 * 60));
            QCOMPARE(times.FadeStartTime, kNow.addSecs(20 * 60));
            QCOMPARE(times.FadeSlope, -4.0);
            QCOMPARE(volumeAsked, 1);
        } else {
            QCOMPARE(times.SleepFireTime, earlier.SleepFireTime);
            QCOMPARE(times.FadeStartTime, earlier.FadeStartTime);
            QCOMPARE(times.FadeSlope, earlier.FadeSlope);
        }
    }

    void countdownText_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        // Actions 2 to 7 map to words[a − 2]. The two pause actions, 0 and 1, have no countdown
        // row.
        const char* words[] = {"shut down",         "shut down forcibly", "rebooted",
                               "rebooted forcibly", "logged off",         "logged off forcibly"};
        for (int a = 2; a <= 7; ++a)
            QTest::addRow("%s", words[a - 2])
                << a << QStringLiteral("The system will be %1 in 30 seconds\u2026").arg(words[a - 2]);
    }
    void countdownText() {
        QFETCH(int, action);
        QFETCH(QString, text);
        QWidget owner;
        QString opened;
        // The label is read the moment the dialog opens. The dialog is then rejected, so
        // ShowAutoCloseNotification returns at once with Rejected.
        ModalDriver<TfmAutoClose> driver([&](TfmAutoClose* d) {
            opened = d->sslText->text();
            d->reject();
        });
        QCOMPARE(ShowAutoCloseNotification(&owner, TShutDownAction(action)), int(QDialog::Rejected));
        QCOMPARE(opened, text);
        // The text ends with the single ellipsis character U+2026, not with three dots.
        QVERIFY(text.endsWith(QChar(0x2026)));
    }

    void countdownLayout() {
        TfmAutoClose d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Auto-close Notification"));
        QCOMPARE(d.size(), QSize(340, 105));
        QCOMPARE(d.sslText->geometry(), QRect(16, 16, 308, 39));
        QVERIFY(d.sslText->wordWrap());
        QCOMPARE(d.skbtCancel->geometry(), QRect(121, 64, 98, 25));
        QCOMPARE(d.skbtCancel->text(), QStringLiteral("Cancel"));
        // The countdown steps once a second and is not yet running when the dialog is only
        // constructed.
        QCOMPARE(d.tmrCountdown->interval(), 1000);
        QVERIFY(!d.tmrCountdown->isActive());
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
    }

    // Ticks: 29 leave it open and counting; the thirtieth closes it with OK at 0. Cancel after 10 ends it
    // with Cancel, and no later tick changes anything.
    void countdownTicks_data() {
        // lastText is the final label: 0 seconds when the countdown runs out, and 20 when Escape
        // comes after ten of the thirty ticks.
        QTest::addColumn<int>("cancelAfter"); // -1: never
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("lastText");
        QTest::newRow("runs out") << -1 << int(QDialog::Accepted)
                                  << "The system will be rebooted in 0 seconds\u2026";
        QTest::newRow("cancelled after 10")
            << 10 << int(QDialog::Rejected) << "The system will be rebooted in 20 seconds\u2026";
    }
    void countdownTicks() {
        QFETCH(int, cancelAfter);
        QFETCH(int, result);
        QFETCH(QString, lastText);
        QWidget owner;
        QStringList seen;
        int ticksToClose = -1;
        ModalDriver<TfmAutoClose> driver([&](TfmAutoClose* d) {
            // Forty direct calls of the tick slot, ten more than the countdown needs, drive it
            // without waiting on the real one-second timer. Each label is recorded, and
            // ticksToClose keeps the first tick after which the dialog is hidden.
            for (int tick = 1; tick <= 40; ++tick) {
                // Escape goes in just before tick cancelAfter + 1, so after 10 ticks it lands
                // before the eleventh.
                if (tick - 1 == cancelAfter)
                    QTest::keyClick(d, Qt::Key_Escape);
                d->tmrCountdownTimer();
                seen << d->sslText->text();
                if (!d->isVisible() && ticksToClose < 0)
                    ticksToClose = tick;
            }
        });
        QCOMPARE(ShowAutoCloseNotification(&owner, sdaReboot), result);
        // Tick 1 shows 29 seconds. Only an Escape before the first tick would make the first text
        // already the final one.
        QCOMPARE(seen.first(), cancelAfter == 0
                                   ? lastText
                                   : QStringLiteral("The system will be rebooted in 29 seconds\u2026"));
        QCOMPARE(seen.last(), lastText);
        if (cancelAfter < 0) {
            // Counting from 30, the twenty-ninth tick shows 1 and the thirtieth reaches 0 and
            // closes the dialog.
            QCOMPARE(ticksToClose, 30);
            QCOMPARE(seen.at(28), QStringLiteral("The system will be rebooted in 1 seconds\u2026"));
        } else {
            // Escape closes the dialog before the next tick, which then finds it hidden.
            QCOMPARE(ticksToClose, cancelAfter + 1);
        }
    }

    // Both dialogs keep their sizes in every skin; with VELMORA_SCREENS set, they are saved there as
    // pictures, one per skin.
    void everySkin() {
        TestClock clock(kNow, 1000);
        // Both dialogs are built after SetSkinIndex in each pass, so each pass sees them in that
        // skin.
        SkinData skins;
        // When the variable is empty or unset, no pictures are written.
        const QString folder = qEnvironmentVariable("VELMORA_SCREENS");
        for (int index = 0; index < BuiltInSkins().size(); ++index) {
            skins.SetSkinIndex(index);
            TfmTimerOptions options(nullptr);
            options.LoadFromPreferences();
            TfmAutoClose countdown(nullptr);
            countdown.ActionWord = QStringLiteral("shut down");
            countdown.UpdateText();
            options.show();
            countdown.show();
            QVERIFY(QTest::qWaitForWindowExposed(&countdown));
            QCOMPARE(options.size(), QSize(546, 181));
            for (const QWidget* w :
                 std::initializer_list<const QWidget*>{options.scrbWhenEnd, options.scrbIn, options.scrbAt,
                                                       options.scrbDownVolume, options.sslDuring})
                QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(w->objectName()));
            // Every end action reads whole in the closed list.
            for (int i = 0; i < options.skcmbAction->count(); ++i) {
                options.skcmbAction->setCurrentIndex(i);
                // A style option is built as the combo would paint its closed field: not editable,
                // with the current text. The style's edit-field rectangle is the room that text
                // gets, and the text's advance must fit within it.
                QStyleOptionComboBox opt;
                opt.initFrom(options.skcmbAction);
                opt.editable = false;
                opt.currentText = options.skcmbAction->currentText();
                const QRect field = options.skcmbAction->style()->subControlRect(
                    QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, options.skcmbAction);
                QVERIFY2(options.skcmbAction->fontMetrics().horizontalAdvance(opt.currentText) <=
                             field.width(),
                         qPrintable(opt.currentText));
            }
            // The selection is left on the force-reboot entry for the pictures.
            options.skcmbAction->setCurrentIndex(sdaForceReboot);
            QCOMPARE(countdown.size(), QSize(340, 105));
            // grab() renders each dialog into a pixmap of its own, apart from whatever else is on
            // screen.
            const QPixmap a = options.grab();
            const QPixmap b = countdown.grab();
            QVERIFY(!a.isNull() && !b.isNull());
            if (!folder.isEmpty()) {
                // Files are numbered from 1, one per skin.
                QVERIFY(a.save(QStringLiteral("%1/timeroptions-skin%2.png").arg(folder).arg(index + 1)));
                QVERIFY(b.save(QStringLiteral("%1/autoclose-skin%2.png").arg(folder).arg(index + 1)));
            }
        }
    }
};

QTEST_MAIN(TestTimerDialogs)
#include "tst_timerdialogs.moc"
