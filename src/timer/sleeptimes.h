#pragma once

#include "common/preferences.h"
#include "common/sleeptimertimes.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

// The arithmetic of the sleep timer: when it fires, when the volume fade begins, and the fade's value
// at any moment. Pure functions over the clock seam; nothing here touches a window or a stream.
namespace velmora {

// The period list of the options dialog: index 0..9 gives 10, 20, 30, 45, 60, 90, 120, 180, 300 and
// 600 minutes; other indexes are clamped.
std::int32_t ShutDownPeriodMinutes(int index);

// a is later than b by at least one millisecond (closer times count as equal).
bool IsLaterThan(const QDateTime& a, const QDateTime& b);
// a is not earlier than b: reached, with a millisecond's tolerance.
bool IsNotEarlierThan(const QDateTime& a, const QDateTime& b);

// Reads a time typed as hours, minutes and seconds: hours above 23 become 23, minutes and seconds
// above 59 become 59, missing or unreadable fields count as 0. "25:70:99" gives 23:59:59.
QTime ClampedTime(int hours, int minutes, int seconds);
QTime ParseClampedTime(const QString& text);

// When the chosen setting fires: "in" the period from now; "at" the date with the time of day
// (milliseconds 0). Only meaningful for those two kinds.
QDateTime GetFireTime(TShutDownTimeKind kind, int periodIndex, const QDate& date, const QTime& time);

// The fade's slope: (target - volume) / fade minutes, the difference taken as a 64-bit integer.
double FadeSlopeFor(std::int32_t targetPercent, std::int32_t volumePercent, std::int32_t fadeMinutes);

// What arming the timer chose, after the choice was saved to the preferences.
struct SleepTimerChoice {
    TShutDownTimeKind kind = stkWhenAbookEnds;
    QDateTime fireTime;               // GetFireTime of the choice; unused for "when the audiobook ends"
    bool fadeEnabled = false;         // DownVolumeEnabled
    std::int32_t targetPercent = 0;   // DownVolumePercents
    std::int32_t fadePeriodIndex = 0; // DownVolumePeriod
};

// Sets the times for a choice of kind "in" or "at" and the book's volume now. "When the audiobook
// ends" changes nothing, and without the fade the fade start and slope keep their earlier values.
void ArmSleepTimerTimes(SleepTimerTimes& times, const SleepTimerChoice& choice, std::int32_t volumePercent);

// Whether the fade replaces the book's volume now: the timer armed for "in" or "at", the fade chosen,
// the fade start reached (1 ms tolerance) and not muted.
bool IsFadeRunning(const SleepTimerTimes& times, bool armed, TShutDownTimeKind kind, bool fadeEnabled,
                   bool muted, const QDateTime& now);

// The book's volume plus the whole minutes since the fade start times the slope, rounded (halves to
// even) and held to 0..100. It changes at most once a minute.
std::int32_t FadeVolume(const SleepTimerTimes& times, std::int32_t volumePercent, const QDateTime& now);

// A volume change during the fade: the new volume becomes the fade's starting level, with the same
// start and the same end.
void RestartFadeFrom(SleepTimerTimes& times, std::int32_t volumePercent, std::int32_t targetPercent,
                     std::int32_t fadePeriodIndex);

} // namespace velmora
