#pragma once

#include "common/preferences.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

// The countdown before the sleep timer shuts down, reboots or logs off: 30 seconds in its text, then
// it closes by itself with OK; Cancel stops it.
class TfmAutoClose : public QDialog {
    Q_OBJECT
public:
    explicit TfmAutoClose(QWidget* owner);

    int Countdown = 30; // seconds left
    QString ActionWord; // the end action's word in the text

    QLabel* sslText;
    QPushButton* skbtCancel;
    QTimer* tmrCountdown;

    void UpdateText();
    void StartCountdown();
    // Every second: one down; at 0 the dialog closes with OK.
    void tmrCountdownTimer();
    void dsfMainChangeSkinData();

    void done(int result) override;
};

// Shows the countdown for the action, owned by owner; QDialog::Accepted when it ran out.
int ShowAutoCloseNotification(QWidget* owner, TShutDownAction action);

} // namespace velmora
