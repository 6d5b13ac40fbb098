/*
 * Builds the modal sleep-timer dialog: an action list, three radio buttons for when the timer
 * fires (at book end, after a listed period, or at a typed time and date), and an optional volume
 * fade. The radio buttons' toggled handlers keep an enabling table: each enables only its own row
 * and then re-derives the fade controls from the volume box. ShowTimerOptions loads the
 * preferences, runs the dialog, and on OK saves the controls back, writes the settings file and
 * arms the timer. skbtOkClick refuses OK when the fire time, or the start of the fade, is not
 * later than now. FitFont shrinks the font whenever skin data changes.
 */
#include "ui/dialogs/timeroptions.h"

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "ui/kit/scopeddialog.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/kit/skins.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

namespace velmora {

namespace {

// The edit shows the short date of the user's locale, but always with the whole year. The system's
// locale, not the default one: the program makes that the C locale for its numbers.
QString ShortDateFormat() {
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // For example, "dd/MM/yy" becomes "dd/MM/yyyy". A format that already has "yyyy" is left
    // untouched.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

template <class W> W* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QComboBox* List(QWidget* parent, const char* name, int left, int top, int width, const QStringList& items) {
    // Every list is 20 pixels high.
    auto* list = Place<QComboBox>(parent, name, left, top, width, 20);
    list->addItems(items);
    // A fixed list, so currentIndex is always one of the items, and that index is what is stored.
    list->setEditable(false);
    return list;
}

} // namespace

TfmTimerOptions::TfmTimerOptions(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmTimerOptions"));
    setWindowTitle(QStringLiteral("Sleep Timer Options"));
    // A dialog border without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The item order is the stored ShutDownAction value: LoadFromPreferences selects by it and
    // SaveToPreferences casts the index back. Reordering the items changes what saved settings
    // mean.
    skcmbAction =
        List(this, "skcmbAction", 16, 16, 177,
             {"Pause playback", "Pause playback and quit", "Shut down the computer", "Force shut down",
              "Reboot the computer", "Force reboot the computer", "Log off", "Force log off"});
    scrbWhenEnd = Place<QRadioButton>(this, "scrbWhenEnd", 208, 16, 273, 25);
    scrbWhenEnd->setText(QStringLiteral("when the audiobook ends"));
    scrbIn = Place<QRadioButton>(this, "scrbIn", 208, 40, 57, 25);
    scrbIn->setText(QStringLiteral("in"));
    // The index goes both into ShutDownPeriod and into GetFireTime, so these items must stay in
    // step with the periods that GetFireTime uses.
    skcmbPeriods = List(this, "skcmbPeriods", 272, 42, 145,
                        {"10 minutes", "20 minutes", "30 minutes", "45 minutes", "1 hour",
                         "1 hour and 30 minutes", "2 hours", "3 hours", "5 hours", "10 hours"});
    scrbAt = Place<QRadioButton>(this, "scrbAt", 208, 64, 57, 25);
    scrbAt->setText(QStringLiteral("at"));
    skteTime = Place<QLineEdit>(this, "skteTime", 272, 66, 81, 18);
    // An optional first hour digit, then required digits; what is typed beyond the range is clamped
    // when the time is read.
    skteTime->setInputMask(QStringLiteral("09:99:99; "));
    skdeDate = Place<QDateEdit>(this, "skdeDate", 360, 66, 113, 18);
    skdeDate->setCalendarPopup(true);
    // The month names of the calendar and the reading of a typed date follow the same locale.
    skdeDate->setLocale(QLocale::system());
    skdeDate->setDisplayFormat(ShortDateFormat());
    scrbDownVolume = Place<QCheckBox>(this, "scrbDownVolume", 16, 100, 150, 25);
    scrbDownVolume->setText(QStringLiteral("Down the volume level to"));
    scrbDownVolume->setChecked(true);
    QStringList percents;
    // This gives 20 items, 95 down to 0, at index (95 - p) / 5, which is what the 19 - percent / 5
    // conversions on load and save rely on.
    for (int p = 95; p >= 0; p -= 5)
        percents << QStringLiteral("%1 percents").arg(p);
    skcmbPercents = List(this, "skcmbPercents", 172, 102, 120, percents);
    sslDuring = Place<QLabel>(this, "sslDuring", 328, 105, 69, 15);
    sslDuring->setText(QStringLiteral("during the last"));
    skcmbDownPeriod =
        List(this, "skcmbDownPeriod", 410, 102, 120,
             {"5 minutes", "10 minutes", "15 minutes", "20 minutes", "25 minutes", "30 minutes"});
    skbtOk = Place<QPushButton>(this, "skbtOk", 170, 140, 97, 25);
    skbtOk->setText(QStringLiteral("OK"));
    skbtOk->setDefault(true);
    skbtCancel = Place<QPushButton>(this, "skbtCancel", 279, 140, 97, 25);
    skbtCancel->setText(QStringLiteral("Cancel"));

    QWidget* order[] = {skcmbAction,   scrbWhenEnd,     scrbIn,   scrbAt,
                        skcmbPeriods,  skteTime,        skdeDate, scrbDownVolume,
                        skcmbPercents, skcmbDownPeriod, skbtOk,   skbtCancel};
    // Chains each control to the next, so Tab follows the array from the action list to Cancel.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(skbtOk, &QPushButton::clicked, this, &TfmTimerOptions::skbtOkClick);
    connect(skbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // toggled fires for the button being unchecked as well as for the one being checked. Acting
    // only on true runs just the newly chosen button's handler, once.
    connect(scrbWhenEnd, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            scrbWhenEndClick();
    });
    connect(scrbIn, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            scrbInClick();
    });
    connect(scrbAt, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            scrbAtClick();
    });
    connect(scrbDownVolume, &QCheckBox::toggled, this, &TfmTimerOptions::scrbDownVolumeClick);

    // FormCreate runs before the skin hook is registered, so the proposed time is in place before
    // any resizing.
    FormCreate();
    OnChangeSkinData(this, [this] {
        FitFont();
        dsfMainChangeSkinData();
    });
}

void TfmTimerOptions::FitFont() {
    // The fixed positions leave room for texts in a small font (about 11 pixels); a wider desktop font
    // would clip "Down the volume level to" and "during the last", so the dialog's font steps down
    // until every text fits its control, but not below 9 pixels. A style sheet of the dialog's own
    // carries the size, since the skin's style sheet would override a plain font.
    setStyleSheet(QString());
    const QWidget* texts[] = {scrbWhenEnd, scrbIn, scrbAt, scrbDownVolume, sslDuring};
    auto fits = [&] {
        // Polishing applies the style sheet just set, so sizeHint measures the new font size.
        ensurePolished();
        for (const QWidget* w : texts) {
            const_cast<QWidget*>(w)->ensurePolished();
            if (w->sizeHint().width() > w->width())
                return false;
        }
        return true;
    };
    int px = QFontInfo(scrbDownVolume->font()).pixelSize();
    // For example, starting at 13 px, the loop tries 12, 11 and so on, stopping at the first size
    // where all five texts fit. It always stops at 9 px, even if a text still does not fit.
    while (!fits() && px > 9)
        setStyleSheet(QStringLiteral("QWidget { font-size: %1px; }").arg(--px));
}

void TfmTimerOptions::FormCreate() {
    // For example, at 23:45 this proposes 00:15:00 with tomorrow's date, because both edits take
    // their values from the same moment.
    const QDateTime t = Now().addSecs(30 * 60);
    skteTime->setText(t.time().toString(QStringLiteral("hh:mm:ss")));
    skdeDate->setDate(t.date());
}

void TfmTimerOptions::SetTimeRowEnabled(bool periods, bool timeAndDate) {
    skcmbPeriods->setEnabled(periods);
    skteTime->setEnabled(timeAndDate);
    skdeDate->setEnabled(timeAndDate);
}

void TfmTimerOptions::scrbWhenEndClick() {
    SetTimeRowEnabled(false, false);
    // The box keeps its tick while disabled; that tick is what is saved.
    scrbDownVolume->setEnabled(false);
    // setEnabled does not emit toggled, so the fade controls are re-derived here by hand.
    scrbDownVolumeClick();
}

void TfmTimerOptions::scrbInClick() {
    SetTimeRowEnabled(true, false);
    scrbDownVolume->setEnabled(true);
    scrbDownVolumeClick();
}

void TfmTimerOptions::scrbAtClick() {
    SetTimeRowEnabled(false, true);
    scrbDownVolume->setEnabled(true);
    scrbDownVolumeClick();
}

void TfmTimerOptions::scrbDownVolumeClick() {
    // A disabled box ("when the audiobook ends") keeps the fade controls disabled whatever its tick.
    const bool enabled = scrbDownVolume->isEnabledTo(this) && scrbDownVolume->isChecked();
    skcmbPercents->setEnabled(enabled);
    sslDuring->setEnabled(enabled);
    skcmbDownPeriod->setEnabled(enabled);
}

void TfmTimerOptions::LoadFromPreferences() {
    skcmbAction->setCurrentIndex(ShutDownAction);
    // Any other stored kind falls back to "when the audiobook ends".
    QRadioButton* radio = ShutDownTimeKind == stkInPeriod ? scrbIn
                          : ShutDownTimeKind == stkAtTime ? scrbAt
                                                          : scrbWhenEnd;
    radio->setChecked(true);
    // Also when it was checked already, so that the enabling table holds right after loading.
    if (radio == scrbIn)
        scrbInClick();
    else if (radio == scrbAt)
        scrbAtClick();
    else
        scrbWhenEndClick();
    skcmbPeriods->setCurrentIndex(ShutDownPeriod);
    scrbDownVolume->setChecked(DownVolumeEnabled);
    // setChecked emits nothing when the tick does not change, so the fade controls are re-derived
    // explicitly.
    scrbDownVolumeClick();
    // For example, a stored 50 selects index 9, which is "50 percents". A value that is not a
    // multiple of 5 drops to the multiple below.
    skcmbPercents->setCurrentIndex(19 - DownVolumePercents / 5);
    skcmbDownPeriod->setCurrentIndex(DownVolumePeriod);
}

void TfmTimerOptions::SaveToPreferences() const {
    ShutDownAction = static_cast<TShutDownAction>(skcmbAction->currentIndex());
    // Loading checks exactly one radio button, so the last branch stands for scrbAt.
    ShutDownTimeKind = scrbWhenEnd->isChecked() ? stkWhenAbookEnds
                       : scrbIn->isChecked()    ? stkInPeriod
                                                : stkAtTime;
    ShutDownPeriod = static_cast<std::uint8_t>(skcmbPeriods->currentIndex());
    DownVolumeEnabled = scrbDownVolume->isChecked();
    // This inverts the load: index 9 gives (19 - 9) * 5 = 50.
    DownVolumePercents = (19 - skcmbPercents->currentIndex()) * 5;
    DownVolumePeriod = static_cast<std::uint8_t>(skcmbDownPeriod->currentIndex());
}

QDateTime TfmTimerOptions::GetFireTime() const {
    // skbtOkClick and ArmSleepTimer call this only when "in" or "at" is chosen.
    const TShutDownTimeKind kind = scrbIn->isChecked() ? stkInPeriod : stkAtTime;
    return velmora::GetFireTime(kind, skcmbPeriods->currentIndex(), skdeDate->date(),
                                ParseClampedTime(skteTime->text()));
}

void TfmTimerOptions::ArmSleepTimer(SleepTimerTimes& times, std::int32_t volumePercent) const {
    // "When the audiobook ends" arms no times.
    if (!scrbIn->isChecked() && !scrbAt->isChecked())
        return;
    SleepTimerChoice choice;
    // Kind, percent and fade period come from the preferences just written, not from the controls.
    // That is why SaveToPreferences has to run first.
    choice.kind = ShutDownTimeKind;
    choice.fireTime = GetFireTime();
    choice.fadeEnabled = scrbDownVolume->isChecked();
    choice.targetPercent = DownVolumePercents;
    choice.fadePeriodIndex = DownVolumePeriod;
    ArmSleepTimerTimes(times, choice, volumePercent);
}

void TfmTimerOptions::skbtOkClick() {
    if (!scrbIn->isChecked() && !scrbAt->isChecked()) {
        // The end-of-book choice has no time to check.
        accept();
        return;
    }
    const QDateTime fire = GetFireTime();
    if (!IsLaterThan(fire, Now())) {
        // The focus moves to the field to correct before the message box appears.
        skteTime->setFocus();
        ShowSkinMessageBox(this, QStringLiteral("The firing time must be later than the current time."),
                           MsgCaption::Warning, MsgType::Warning, MsgButtons::OK);
        return;
    }
    if (scrbDownVolume->isChecked()) {
        // The minutes are widened to 64 bits before being multiplied into seconds.
        const qint64 fadeSecs =
            static_cast<qint64>(DownVolumePeriodMinutes(skcmbDownPeriod->currentIndex())) * 60;
        // For example, a fire time of 22:30 with a 15-minute fade must start after now, at 22:15.
        // At 22:20 the dialog refuses and stays open.
        if (!IsLaterThan(fire.addSecs(-fadeSecs), Now())) {
            skcmbDownPeriod->setFocus();
            ShowSkinMessageBox(
                this,
                QStringLiteral("The down volume period's beginning must be later than the current time."),
                MsgCaption::Warning, MsgType::Warning, MsgButtons::OK);
            return;
        }
    }
    accept();
}

void TfmTimerOptions::dsfMainChangeSkinData() {
    // With the designed positions, the width is 16+410+120 = 546 and the height is 140+25+16 =
    // 181, keeping the left margin on the right and the top margin at the bottom.
    setFixedSize(skcmbAction->x() + skcmbDownPeriod->x() + skcmbDownPeriod->width(),
                 skbtOk->y() + skbtOk->height() + skcmbAction->y());
}

int ShowTimerOptions(QWidget* owner, SleepTimerTimes& times,
                     const std::function<std::int32_t()>& volumePercent) {
    ScopedDialog<TfmTimerOptions> fmTimerOptions(owner);
    fmTimerOptions->LoadFromPreferences();
    const int result = fmTimerOptions->exec();
    // If the dialog is gone once exec returns, nothing is saved and Rejected is reported.
    if (!fmTimerOptions.alive())
        return QDialog::Rejected;
    if (result == QDialog::Accepted) {
        // The order matters: the preferences are filled, then written to the file, and only then
        // armed, because ArmSleepTimer reads them back. The volume is read only on OK.
        fmTimerOptions->SaveToPreferences();
        SaveTimerPreferences();
        fmTimerOptions->ArmSleepTimer(times, volumePercent());
    }
    return result;
}

} // namespace velmora
