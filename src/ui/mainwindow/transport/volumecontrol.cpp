#include "ui/mainwindow/transport/volumecontrol.h"

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/sleeptimercontrol.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTime>
#include <QToolButton>
#include <algorithm>

namespace velmora {

namespace {

bool StreamExists() {
    return PlaybackState == psStarting || PlaybackState == psPlaying || PlaybackState == psPaused;
}

QString VolumeText(int percent) {
    return QStringLiteral("Volume: %1%").arg(percent);
}

} // namespace

VolumeControl::VolumeControl(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

bool VolumeControl::IsMuted() const {
    return m_fm.spControls->ssbtMute->isChecked();
}

void VolumeControl::stbVolumeChange() {
    TransportPanel& panel = *m_fm.spControls;
    SkinTrackBar& bar = *panel.stbVolume;
    m_state.Player.VolumePercent = bar.Value();

    if (StreamExists()) {
        // During the fade the new volume becomes the fade's starting level (same start, same end).
        SetVolume(m_state.Player.Channel, static_cast<std::uint32_t>(m_fm.sleepTimer().VolumeChanged()));
    }

    // While muted the bar stands at 0 by our own doing: that is not the book's volume.
    if (!IsMuted()) {
        bar.SetTag(bar.Value());
        Library(*dmMain).StoreVolume(m_state.Player.CurAbookID, bar.Value());
        const int span = bar.MaxValue() - bar.MinValue();
        const int percent = span > 0 ? (bar.Value() - bar.MinValue()) * 100 / span : 0;
        panel.sslVolume->setText(VolumeText(percent));
    }
}

void VolumeControl::stbVolumeNotified() {
    if (!m_settingValue) {
        stbVolumeChange();
    }
}

void VolumeControl::SetVolumeValue(int value) {
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    const int before = bar.Value();
    {
        const QScopedValueRollback setting(m_settingValue, true);
        bar.SetValue(value);
    }
    if (bar.Value() != before) {
        stbVolumeChange();
    }
}

void VolumeControl::SetMuteState(bool muted) {
    TransportPanel& panel = *m_fm.spControls;
    SkinTrackBar& bar = *panel.stbVolume;
    QAction* up = m_fm.action(QStringLiteral("miVolumeUp"));
    QAction* down = m_fm.action(QStringLiteral("miVolumeDown"));
    if (muted) {
        // The change handler silences a stream and stores nothing; the Tag keeps the volume to return to.
        SetVolumeValue(bar.MinValue());
        bar.SetEnabled(false);
        up->setEnabled(false);
        down->setEnabled(false);
        panel.sslVolume->setText(QStringLiteral("Volume muted"));
    } else {
        bar.SetEnabled(true);
        up->setEnabled(true);
        down->setEnabled(true);
        SetVolumeValue(bar.Tag());
        // When the restored value equals the muted one no change event comes: the label is ours to set.
        panel.sslVolume->setText(VolumeText(bar.Value()));
    }
}

void VolumeControl::ssbtMuteClick() {
    const bool muted = m_fm.spControls->ssbtMute->isChecked();
    {
        // Keeping the twin control in step must not run its click handler.
        QAction* item = m_fm.action(QStringLiteral("miMute"));
        const QSignalBlocker quiet(item);
        item->setChecked(muted);
    }
    SetMuteState(muted);
    SaveMuteState(muted);
}

void VolumeControl::miMuteClick() {
    const bool muted = m_fm.action(QStringLiteral("miMute"))->isChecked();
    {
        QToolButton* button = m_fm.spControls->ssbtMute;
        const QSignalBlocker quiet(button);
        button->setChecked(muted);
    }
    SetMuteState(muted);
    SaveMuteState(muted);
}

void VolumeControl::SaveMuteState(bool muted) {
    // Only once the controls are in the new state: unmuting stores the book's volume, and when that
    // fails the preference still holds the state the controls are brought back to.
    Mute = muted;
    SaveMute();
}

void VolumeControl::ShowStoredVolume(std::int32_t volume) {
    TransportPanel& panel = *m_fm.spControls;
    SkinTrackBar& bar = *panel.stbVolume;
    QToolButton* button = panel.ssbtMute;
    QAction* item = m_fm.action(QStringLiteral("miMute"));
    const int stored = std::clamp(volume, bar.MinValue(), bar.MaxValue());
    const int shown = Mute ? bar.MinValue() : stored;
    if (button->isChecked() == Mute && item->isChecked() == Mute && bar.Value() == shown &&
        bar.Tag() == stored && m_state.Player.VolumePercent == shown) {
        return; // nothing moved: a fade in progress keeps its course
    }
    {
        // Shown as it is, not changed by the user: the change handlers would store it again.
        const QSignalBlocker quietButton(button);
        const QSignalBlocker quietItem(item);
        const QSignalBlocker quietBar(&bar);
        button->setChecked(Mute);
        item->setChecked(Mute);
        bar.SetValue(shown);
    }
    bar.SetTag(stored);
    bar.SetEnabled(!Mute);
    m_fm.action(QStringLiteral("miVolumeUp"))->setEnabled(!Mute);
    m_fm.action(QStringLiteral("miVolumeDown"))->setEnabled(!Mute);
    m_state.Player.VolumePercent = shown;
    if (StreamExists()) {
        SetVolume(m_state.Player.Channel, static_cast<std::uint32_t>(m_fm.sleepTimer().VolumeChanged()));
    }
    panel.sslVolume->setText(Mute ? QStringLiteral("Volume muted") : VolumeText(shown));
}

void VolumeControl::miVolumeUpClick() {
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    if (bar.Value() < bar.MaxValue()) {
        SetVolumeValue(bar.Value() + 1);
    }
}

void VolumeControl::miVolumeDownClick() {
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    if (bar.Value() > bar.MinValue()) {
        SetVolumeValue(bar.Value() - 1);
    }
}

bool VolumeControl::IsFadeRunning() const {
    return m_fm.sleepTimer().IsFadeRunning();
}

int VolumeControl::FadeVolume() const {
    return m_fm.sleepTimer().FadeVolume();
}

} // namespace velmora
