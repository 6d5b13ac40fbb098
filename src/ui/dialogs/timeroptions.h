#pragma once

#include "timer/sleeptimes.h"

#include <QDateTime>
#include <QDialog>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

// The sleep timer's options: what it does when it fires, when it fires and whether the volume is
// faded down before. On OK it stores the six timer preferences and arms the timer.
class TfmTimerOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfmTimerOptions(QWidget* owner);

    QComboBox* skcmbAction;
    QRadioButton* scrbWhenEnd;
    QRadioButton* scrbIn;
    QComboBox* skcmbPeriods;
    QRadioButton* scrbAt;
    QLineEdit* skteTime;
    QDateEdit* skdeDate;
    QCheckBox* scrbDownVolume;
    QComboBox* skcmbPercents;
    QLabel* sslDuring;
    QComboBox* skcmbDownPeriod;
    QPushButton* skbtOk;
    QPushButton* skbtCancel;

    // Proposes now + 30 minutes in the time and date edits.
    void FormCreate();
    void LoadFromPreferences();
    void SaveToPreferences() const;
    // When the chosen "in" or "at" setting fires.
    QDateTime GetFireTime() const;
    // Sets the times from the dialog; run after SaveToPreferences. volumePercent: the book's volume now.
    void ArmSleepTimer(SleepTimerTimes& times, std::int32_t volumePercent) const;

    void skbtOkClick();
    void scrbWhenEndClick();
    void scrbInClick();
    void scrbAtClick();
    void scrbDownVolumeClick();
    void dsfMainChangeSkinData();

private:
    void FitFont();
    void SetTimeRowEnabled(bool periods, bool timeAndDate);
};

// Shows the dialog owned by owner; on OK saves the preferences to the settings file and arms the times,
// with the book's volume read at that moment. Returns the dialog's result (QDialog::Accepted or not).
int ShowTimerOptions(QWidget* owner, SleepTimerTimes& times,
                     const std::function<std::int32_t()>& volumePercent);

} // namespace velmora
