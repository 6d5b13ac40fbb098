#pragma once

#include <QDateTime>

namespace velmora {

// The three times the sleep timer keeps between arming and firing. One value of this type, held in the
// window's transport state, is shared by the options dialog (which arms it), the firing and the volume
// control; all three start at zero and are never reset, only set again by the next arming.
struct SleepTimerTimes {
    QDateTime SleepFireTime; // when the timer fires (kinds "in" and "at")
    QDateTime FadeStartTime; // when the fade of the volume begins: the fire time minus the fade period
    double FadeSlope = 0.0;  // volume points per whole minute of fade; negative when fading down
};

} // namespace velmora
