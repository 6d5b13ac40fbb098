#pragma once

#include "common/preferences.h"
#include "timer/sleeptimes.h"

#include <QObject>
#include <QTimer>
#include <cstdint>

// The window's side of the sleep timer: the toggle that arms and disarms it, the 10-second tick that
// fires it and carries the volume fade, and the end actions. It acts through three narrow interfaces
// that the main window implements, so that it can be driven with fakes and the test clock.
namespace velmora {

// What the sleep timer needs of playback.
class SleepTimerTransport {
public:
    virtual ~SleepTimerTransport() = default;
    virtual bool IsPlaying() const = 0;             // the state is "playing"
    virtual bool StreamExists() const = 0;          // starting, playing or paused
    virtual bool IsMuted() const = 0;               // the mute button is down
    virtual std::int32_t VolumePercent() const = 0; // the current book's volume
    virtual void PlayPause() = 0; // executes the Play/Pause action (pauses and stores the place)
    virtual void SetStreamVolume(std::int32_t percent) = 0; // the stream's volume, now
};

// What it needs of the main window.
class SleepTimerWindow {
public:
    virtual ~SleepTimerWindow() = default;
    // The button and the menu item of the sleep timer; down = armed. Setting them runs no click handler.
    virtual bool TimerToggled() const = 0;
    virtual void SetTimerToggled(bool down) = 0;
    // The options dialog with the window as owner; true when it closed with OK (it then saved the
    // preferences and armed the times).
    virtual bool ShowTimerOptions() = 0;
    // Restores the window from the minimised state and brings it to the front.
    virtual void BringToFront() = 0;
    // The 30-second countdown before a shut-down, reboot or log-off; true when it ran out (OK).
    virtual bool ShowAutoCloseNotification() = 0;
    // Closes the main window, which ends the program through its normal shut-down.
    virtual void CloseMainWindow() = 0;
};

// What it needs of the desktop: shut down, reboot or log off, plain or forced (the actions 2..7).
// Its result is not examined: the window closes whatever happened.
class SleepTimerPower {
public:
    virtual ~SleepTimerPower() = default;
    virtual void EndSession(TShutDownAction action) = 0;
};

class SleepTimer : public QObject {
    Q_OBJECT
public:
    SleepTimer(SleepTimerTimes& times, SleepTimerTransport& transport, SleepTimerWindow& window,
               SleepTimerPower& power, QObject* parent = nullptr);

    // tmrFiring: every 10 s while the timer is armed for "in" or "at".
    QTimer* tmrFiring() const { return m_tmrFiring; }

    // ssbtTimerClick and miTimerClick, after the control toggled itself: down = the new state.
    void ToggleClicked(bool down);
    // Runs the options dialog and arms on OK; any other result leaves the timer off.
    void StartSleepTimer();
    // The "up" branch of the toggles: the tick stops and a stream gets the book's volume back.
    void SwitchOff();

    // The tick of tmrFiring, public so that tests call it under the test clock.
    void tmrFiringTimer();
    // Performs ShutDownAction.
    void FireSleepTimer();
    // The last file of the current book has ended: fires when armed for "when the audiobook ends".
    // Returns whether it fired.
    bool AbookEnded();

    // The volume fade, for the volume control and the start of playback.
    bool IsFadeRunning() const;
    std::int32_t FadeVolume() const;
    // A volume change while a stream exists: during the fade the slope is recomputed from the new
    // volume and the fade value returned; otherwise the volume itself.
    std::int32_t VolumeChanged();

private:
    void RestoreBookVolume();

    SleepTimerTimes& m_times;
    SleepTimerTransport& m_transport;
    SleepTimerWindow& m_window;
    SleepTimerPower& m_power;
    QTimer* m_tmrFiring;
};

} // namespace velmora
