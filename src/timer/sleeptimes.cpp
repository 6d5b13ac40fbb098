#include "timer/sleeptimes.h"

#include "common/clock.h"
#include "common/commonfuncs.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr std::array<std::int32_t, 10> kPeriodMinutes{10, 20, 30, 45, 60, 90, 120, 180, 300, 600};

// An unarmed timer leaves the fade start empty; it then counts as the zero date, as it did before the
// first arming, so that the arithmetic still has two dates to subtract.
QDateTime StartOf(const QDateTime& t) {
    if (t.isValid())
        return t;
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

} // namespace

std::int32_t ShutDownPeriodMinutes(int index) {
    const int i = std::clamp(index, 0, static_cast<int>(kPeriodMinutes.size()) - 1);
    return kPeriodMinutes[static_cast<std::size_t>(i)];
}

bool IsLaterThan(const QDateTime& a, const QDateTime& b) {
    return StartOf(b).msecsTo(StartOf(a)) >= 1;
}

bool IsNotEarlierThan(const QDateTime& a, const QDateTime& b) {
    return StartOf(a).msecsTo(StartOf(b)) <= 1;
}

QTime ClampedTime(int hours, int minutes, int seconds) {
    return QTime(std::clamp(hours, 0, 23), std::clamp(minutes, 0, 59), std::clamp(seconds, 0, 59));
}

QTime ParseClampedTime(const QString& text) {
    // The edit's mask gives "hh:mm:ss" with blanks for digits not typed.
    const QStringList parts = text.split(':');
    std::array<int, 3> fields{0, 0, 0};
    for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        fields[static_cast<std::size_t>(i)] = ok ? value : 0;
    }
    return ClampedTime(fields[0], fields[1], fields[2]);
}

QDateTime GetFireTime(TShutDownTimeKind kind, int periodIndex, const QDate& date, const QTime& time) {
    if (kind == stkInPeriod)
        return Now().addSecs(static_cast<qint64>(ShutDownPeriodMinutes(periodIndex)) * 60);
    const QTime t(time.hour(), time.minute(), time.second(), 0);
    return QDateTime(date, t);
}

double FadeSlopeFor(std::int32_t targetPercent, std::int32_t volumePercent, std::int32_t fadeMinutes) {
    const std::int64_t difference = static_cast<std::int64_t>(targetPercent) - volumePercent;
    return static_cast<double>(difference) / static_cast<double>(fadeMinutes);
}

void ArmSleepTimerTimes(SleepTimerTimes& times, const SleepTimerChoice& choice, std::int32_t volumePercent) {
    if (choice.kind != stkInPeriod && choice.kind != stkAtTime)
        return; // that kind fires at the end of the book, and no fade runs for it
    times.SleepFireTime = choice.fireTime;
    if (!choice.fadeEnabled)
        return;
    const std::int32_t fadeMinutes = DownVolumePeriodMinutes(choice.fadePeriodIndex);
    times.FadeStartTime = times.SleepFireTime.addSecs(-static_cast<qint64>(fadeMinutes) * 60);
    times.FadeSlope = FadeSlopeFor(choice.targetPercent, volumePercent, fadeMinutes);
}

bool IsFadeRunning(const SleepTimerTimes& times, bool armed, TShutDownTimeKind kind, bool fadeEnabled,
                   bool muted, const QDateTime& now) {
    if (!armed || (kind != stkInPeriod && kind != stkAtTime) || !fadeEnabled || muted)
        return false;
    return IsNotEarlierThan(now, times.FadeStartTime);
}

std::int32_t FadeVolume(const SleepTimerTimes& times, std::int32_t volumePercent, const QDateTime& now) {
    const std::int64_t ms = StartOf(times.FadeStartTime).msecsTo(StartOf(now));
    const std::int64_t minutes = (ms < 0 ? -ms : ms) / 60000;
    // The step is rounded on its own, then added to the whole-number volume.
    const std::int64_t value = volumePercent + RoundHalfEven(static_cast<double>(minutes) * times.FadeSlope);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 100));
}

void RestartFadeFrom(SleepTimerTimes& times, std::int32_t volumePercent, std::int32_t targetPercent,
                     std::int32_t fadePeriodIndex) {
    times.FadeSlope = FadeSlopeFor(targetPercent, volumePercent, DownVolumePeriodMinutes(fadePeriodIndex));
}

} // namespace velmora
