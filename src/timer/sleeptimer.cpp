/*
 * Drives the sleep timer: arming through the options dialog, a 10-second tick that fades the
 * volume and fires at SleepFireTime, and the end action that pauses, quits or ends the session.
 * The times live in the shared SleepTimerTimes, written when the dialog arms and read by the tick
 * and the fade functions. Preference values such as ShutDownTimeKind and ShutDownAction choose the
 * branches. Playback, the window and the desktop are reached only through the three interfaces
 * passed in.
 */
#include "timer/sleeptimer.h"

#include "common/clock.h"
#include "common/commonfuncs.h"

namespace velmora {

SleepTimer::SleepTimer(SleepTimerTimes& times, SleepTimerTransport& transport, SleepTimerWindow& window,
                       SleepTimerPower& power, QObject* parent)
    : QObject(parent), m_times(times), m_transport(transport), m_window(window), m_power(power),
      m_tmrFiring(new QTimer(this)) {
    // The timer is a child of this object, so Qt deletes it along with it; it stays stopped until
    // an arming starts it.
    m_tmrFiring->setObjectName(QStringLiteral("tmrFiring"));
    m_tmrFiring->setInterval(10000);
    connect(m_tmrFiring, &QTimer::timeout, this, &SleepTimer::tmrFiringTimer);
}

void SleepTimer::ToggleClicked(bool down) {
    m_window.SetTimerToggled(down);
    if (down)
        StartSleepTimer();
    else
        SwitchOff();
}

void SleepTimer::StartSleepTimer() {
    if (m_window.ShowTimerOptions()) {
        m_window.SetTimerToggled(true);
        // The end of the book fires that kind; the tick is for the other two.
        if (ShutDownTimeKind != stkWhenAbookEnds)
            m_tmrFiring->start();
        else
            m_tmrFiring->stop();
    } else {
        m_tmrFiring->stop();
        // A cancelled dialog leaves the control up, undoing the toggle that the click made.
        m_window.SetTimerToggled(false);
    }
}

void SleepTimer::SwitchOff() {
    m_tmrFiring->stop();
    // Undoes any fade at once.
    if (m_transport.StreamExists())
        m_transport.SetStreamVolume(m_transport.VolumePercent());
}

void SleepTimer::tmrFiringTimer() {
    const QDateTime now = Now();
    if (IsNotEarlierThan(now, m_times.SleepFireTime)) {
        // The timer is stopped before firing, so no further tick repeats the end action.
        m_tmrFiring->stop();
        FireSleepTimer();
        return;
    }
    // The remaining conditions of IsFadeRunning (armed, kind "in" or "at") hold while the tick runs.
    if (DownVolumeEnabled && IsNotEarlierThan(now, m_times.FadeStartTime) && !m_transport.IsMuted() &&
        m_transport.StreamExists())
        m_transport.SetStreamVolume(FadeVolume());
}

void SleepTimer::RestoreBookVolume() {
    if (DownVolumeEnabled && m_transport.StreamExists())
        m_transport.SetStreamVolume(m_transport.VolumePercent());
}

void SleepTimer::FireSleepTimer() {
    const TShutDownAction action = ShutDownAction;
    if (m_transport.IsPlaying())
        m_transport.PlayPause();

    if (action == sdaPause || action == sdaPauseAndQuit) {
        // Quitting skips the volume restore and the toggle reset, because closing the window ends
        // the program.
        if (action == sdaPauseAndQuit) {
            m_window.CloseMainWindow();
            return;
        }
        RestoreBookVolume();
        m_window.SetTimerToggled(false);
        return;
    }

    m_window.BringToFront();
    if (!m_window.ShowAutoCloseNotification()) {
        // Cancelled: the program stays, playback stays paused, the timer is off.
        RestoreBookVolume();
        m_window.SetTimerToggled(false);
        return;
    }
    // Only the log-off actions run without the shutdown privilege, and the privilege is dropped
    // again right after EndSession.
    const bool privileged = action != sdaLogOff && action != sdaForceLogOff;
    if (privileged)
        EnableShutdownPrivilege(true);
    m_power.EndSession(action);
    if (privileged)
        EnableShutdownPrivilege(false);
    m_window.CloseMainWindow();
}

bool SleepTimer::AbookEnded() {
    if (!m_window.TimerToggled() || ShutDownTimeKind != stkWhenAbookEnds)
        return false;
    FireSleepTimer();
    return true;
}

bool SleepTimer::IsFadeRunning() const {
    return velmora::IsFadeRunning(m_times, m_window.TimerToggled(), ShutDownTimeKind, DownVolumeEnabled,
                                  m_transport.IsMuted(), Now());
}

std::int32_t SleepTimer::FadeVolume() const {
    return velmora::FadeVolume(m_times, m_transport.VolumePercent(), Now());
}

std::int32_t SleepTimer::VolumeChanged() {
    if (!IsFadeRunning())
        return m_transport.VolumePercent();
    // The fade start stays; only the slope is recomputed from the new volume, and the minutes
    // already passed count against it. With target 0 and a 30-minute period, a new volume of 60
    // gives a slope of -2, so ten minutes in the volume is 60 - 20 = 40.
    RestartFadeFrom(m_times, m_transport.VolumePercent(), DownVolumePercents, DownVolumePeriod);
    return FadeVolume();
}

} // namespace velmora
