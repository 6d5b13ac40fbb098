#include "ui/mainwindow/transport/sleeptimercontrol.h"

#include "common/transportstate.h"
#include "platform/power/powercontrol.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/dialogs/autoclose.h"
#include "ui/dialogs/timeroptions.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QDialog>
#include <QSignalBlocker>
#include <QToolButton>
#include <exception>

namespace velmora {

SleepTimerControl::SleepTimerControl(TfmMain& fm)
    : m_fm(fm), m_state(fm.state()), m_timer(new SleepTimer(m_state.Sleep, *this, *this, *this, this)) {
    // The timer armed for the end of the book fires when the transport finds no further file.
    fm.deferred().OnBookEnded([this] { m_timer->AbookEnded(); });
}

SleepTimerControl::~SleepTimerControl() = default;

void SleepTimerControl::SetPowerControl(std::unique_ptr<LogindPowerControl> power) {
    m_power = std::move(power);
    // The session's end may kill us before our own shut-down closes the library: what was committed
    // goes into the library file first.
    m_power->SetBeforeSessionEnds([] {
        if (!dmMain || !dmMain->acrdbMain.connected())
            return;
        try {
            Library(*dmMain).Checkpoint();
        } catch (const std::exception&) {
            // The user asked for the machine to go down: a log that could not be folded in stays
            // beside the library and is read again at the next start.
        }
    });
}

void SleepTimerControl::ssbtTimerClick() {
    m_timer->ToggleClicked(m_fm.spControls->ssbtTimer->isChecked());
}

void SleepTimerControl::miTimerClick() {
    m_timer->ToggleClicked(m_fm.action(QStringLiteral("miTimer"))->isChecked());
}

bool SleepTimerControl::IsPlaying() const {
    return PlaybackState == psPlaying;
}

bool SleepTimerControl::StreamExists() const {
    return PlaybackState == psStarting || PlaybackState == psPlaying || PlaybackState == psPaused;
}

bool SleepTimerControl::IsMuted() const {
    return m_fm.spControls->ssbtMute->isChecked();
}

std::int32_t SleepTimerControl::VolumePercent() const {
    return m_state.Player.VolumePercent;
}

void SleepTimerControl::PlayPause() {
    m_fm.action(QStringLiteral("actPlayPause"))->trigger();
}

void SleepTimerControl::SetStreamVolume(std::int32_t percent) {
    SetVolume(m_state.Player.Channel, static_cast<std::uint32_t>(percent));
}

bool SleepTimerControl::TimerToggled() const {
    return m_fm.spControls->ssbtTimer->isChecked();
}

void SleepTimerControl::SetTimerToggled(bool down) {
    // Setting either from here runs no click handler.
    QToolButton* button = m_fm.spControls->ssbtTimer;
    QAction* item = m_fm.action(QStringLiteral("miTimer"));
    const QSignalBlocker quietButton(button);
    const QSignalBlocker quietItem(item);
    button->setChecked(down);
    item->setChecked(down);
}

bool SleepTimerControl::ShowTimerOptions() {
    return velmora::ShowTimerOptions(&m_fm, m_state.Sleep, [this] { return m_state.Player.VolumePercent; }) ==
           QDialog::Accepted;
}

void SleepTimerControl::BringToFront() {
    if (!m_fm.isVisible() || m_fm.isMinimized()) {
        m_fm.chrome().RestoreFromTray();
        return;
    }
    m_fm.raise();
    m_fm.activateWindow();
}

bool SleepTimerControl::ShowAutoCloseNotification() {
    return velmora::ShowAutoCloseNotification(&m_fm, ShutDownAction) == QDialog::Accepted;
}

void SleepTimerControl::CloseMainWindow() {
    // As Exit does: the window's close ends the program through its normal shut-down.
    m_fm.close();
}

void SleepTimerControl::EndSession(TShutDownAction action) {
    const std::optional<PowerAction> power = PowerActionFor(action);
    if (!power)
        return;
    // The buses are joined only now: a window that never ends the session never talks to them.
    if (!m_power)
        SetPowerControl(std::make_unique<LogindPowerControl>());
    m_power->Perform(*power);
}

} // namespace velmora
