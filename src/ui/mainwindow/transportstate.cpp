/*
 * Main-window transport globals (player state, pending actions and files, sleep and fade times,
 * fade slope); InitializeMainUnit puts each back to its default or zero value.
 */
#include "ui/mainwindow/transportstate.h"

namespace velmora {

PlayerState Player;
PendingActions Pending;
QStringList PendingFiles;
QDateTime SleepFireTime;
QDateTime FadeStartTime;
double FadeSlope = 0.0;

void InitializeMainUnit() {
    Player = PlayerState{};
    Pending = PendingActions{};
    PendingFiles.clear();
    SleepFireTime = QDateTime();
    FadeStartTime = QDateTime();
    FadeSlope = 0.0;
}

} // namespace velmora
