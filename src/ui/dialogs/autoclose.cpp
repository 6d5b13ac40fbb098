/*
 * Runs a countdown dialog that names the coming end action and closes itself with Accepted when
 * the count reaches zero, or with Rejected on Cancel. A one-second QTimer drives
 * tmrCountdownTimer, which lowers Countdown and rewrites the text. done stops the timer whatever
 * closes the dialog. ShowAutoCloseNotification fills in the action word and the first text before
 * starting the timer and entering exec.
 */
#include "ui/dialogs/autoclose.h"

#include "common/commonfuncs.h"
#include "ui/kit/scopeddialog.h"
#include "ui/kit/skins.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace velmora {

TfmAutoClose::TfmAutoClose(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmAutoClose"));
    setWindowTitle(QStringLiteral("Auto-close Notification"));
    // No close box: Cancel or the countdown ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    sslText = new QLabel(this);
    sslText->setObjectName(QStringLiteral("sslText"));
    sslText->setGeometry(16, 16, 308, 39);
    sslText->setWordWrap(true);
    sslText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    skbtCancel = new QPushButton(QStringLiteral("Cancel"), this);
    skbtCancel->setObjectName(QStringLiteral("skbtCancel"));
    // Centred: (340 - 98) / 2 = 121, where 340 is the width set in dsfMainChangeSkinData.
    skbtCancel->setGeometry(121, 64, 98, 25);
    connect(skbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    tmrCountdown = new QTimer(this);
    tmrCountdown->setObjectName(QStringLiteral("tmrCountdown"));
    tmrCountdown->setInterval(1000);
    connect(tmrCountdown, &QTimer::timeout, this, &TfmAutoClose::tmrCountdownTimer);

    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
}

void TfmAutoClose::UpdateText() {
    sslText->setText(
        QStringLiteral("The system will be %1 in %2 seconds\u2026").arg(ActionWord).arg(Countdown));
}

void TfmAutoClose::StartCountdown() {
    tmrCountdown->start();
}

// From the default 30, the thirtieth tick reaches 0, so the dialog accepts about 30 seconds after
// StartCountdown.
void TfmAutoClose::tmrCountdownTimer() {
    if (!tmrCountdown->isActive())
        return; // cancelled or run out: the countdown is over
    --Countdown;
    UpdateText();
    if (Countdown == 0) {
        tmrCountdown->stop();
        accept();
    }
}

void TfmAutoClose::done(int result) {
    // A cancelled countdown must not tick on while the dialog waits to be freed.
    tmrCountdown->stop();
    QDialog::done(result);
}

void TfmAutoClose::dsfMainChangeSkinData() {
    // 2 × 16 + 308 = 340 wide and 64 + 25 + 16 = 105 high, from the fixed geometry; no layout
    // scaling is done here.
    setFixedSize(2 * sslText->x() + sslText->width(), skbtCancel->y() + skbtCancel->height() + sslText->y());
}

int ShowAutoCloseNotification(QWidget* owner, TShutDownAction action) {
    ScopedDialog<TfmAutoClose> fmAutoClose(owner);
    // The text must be set before exec, since the first tick comes only a second after
    // StartCountdown.
    fmAutoClose->ActionWord = ShutDownActionWord(action);
    fmAutoClose->UpdateText();
    fmAutoClose->StartCountdown();
    const int result = fmAutoClose->exec();
    // When alive() reports the dialog gone, the result is taken as Rejected, so the caller treats
    // it as cancelled.
    return fmAutoClose.alive() ? result : int(QDialog::Rejected);
}

} // namespace velmora
