#pragma once

#include "timer/sleeptimer.h"

#include <QObject>
#include <cstdint>
#include <memory>

namespace velmora {

class LogindPowerControl;
class TfmMain;
struct TransportState;

// The sleep timer in the window: its button and menu item, the options dialog, the countdown, the
// end actions on the desktop, and the fade value the volume control and the start of playback use.
// It gives the timer the window's transport, the window itself and the power control.
class SleepTimerControl : public QObject,
                          private SleepTimerTransport,
                          private SleepTimerWindow,
                          private SleepTimerPower {
    Q_OBJECT
public:
    explicit SleepTimerControl(TfmMain& fm);
    ~SleepTimerControl() override;

    SleepTimer& timer() { return *m_timer; }

    // ssbtTimerClick and miTimerClick: the control has toggled itself already.
    void ssbtTimerClick();
    void miTimerClick();

    // Whether the fade sets the stream's volume now, and the value it gives.
    bool IsFadeRunning() const { return m_timer->IsFadeRunning(); }
    std::int32_t FadeVolume() const { return m_timer->FadeVolume(); }
    // A volume change while a stream exists: the volume the stream is to play at (see SleepTimer).
    std::int32_t VolumeChanged() { return m_timer->VolumeChanged(); }

    // The machine's and the session's end go through this; the library is checkpointed before each.
    // Without one, the first end action makes one on the system and session buses; tests hand in theirs.
    void SetPowerControl(std::unique_ptr<LogindPowerControl> power);

private:
    // SleepTimerTransport
    bool IsPlaying() const override;
    bool StreamExists() const override;
    bool IsMuted() const override;
    std::int32_t VolumePercent() const override;
    void PlayPause() override;
    void SetStreamVolume(std::int32_t percent) override;
    // SleepTimerWindow
    bool TimerToggled() const override;
    void SetTimerToggled(bool down) override;
    bool ShowTimerOptions() override;
    void BringToFront() override;
    bool ShowAutoCloseNotification() override;
    void CloseMainWindow() override;
    // SleepTimerPower
    void EndSession(TShutDownAction action) override;

    TfmMain& m_fm;
    TransportState& m_state;
    std::unique_ptr<LogindPowerControl> m_power;
    SleepTimer* m_timer;
};

} // namespace velmora
