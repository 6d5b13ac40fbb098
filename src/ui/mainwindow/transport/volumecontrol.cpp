#include "ui/mainwindow/transport/volumecontrol.h"

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QSignalBlocker>
#include <QTime>
#include <QToolButton>
#include <algorithm>

namespace velmora {

namespace {

bool StreamExists() {
    return PlaybackState == psStarting || PlaybackState == psPlaying || PlaybackState == psPaused;
}

// The fade start as a date-time we can subtract from: an unarmed timer leaves it at the zero date.
QDateTime FadeStart() {
    if (FadeStartTime.isValid()) {
        return FadeStartTime;
    }
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString VolumeText(int percent) {
    return QStringLiteral("Volume: %1%").arg(percent);
}

} // namespace

VolumeControl::VolumeControl(TfmMain& fm) : m_fm(fm) {}

bool VolumeControl::IsMuted() const {
    return m_fm.spControls->ssbtMute->isChecked();
}

void VolumeControl::stbVolumeChange() {
    TransportPanel& panel = *m_fm.spControls;
    SkinTrackBar& bar = *panel.stbVolume;
    Player.VolumePercent = bar.Value();

    if (StreamExists()) {
        if (IsFadeRunning()) {
            // The new volume becomes the fade's starting level: same start, same end, same target.
            FadeSlope = static_cast<double>(DownVolumePercents - Player.VolumePercent) /
                        DownVolumePeriodMinutes(DownVolumePeriod);
            SetVolume(Player.Channel, static_cast<std::uint32_t>(FadeVolume()));
        } else {
            SetVolume(Player.Channel, static_cast<std::uint32_t>(Player.VolumePercent));
        }
    }

    // While muted the bar stands at 0 by our own doing: that is not the book's volume.
    if (!IsMuted()) {
        bar.SetTag(bar.Value());
        dmMain->acrqUpdateVolumeOfBook.setParam(QStringLiteral("Volume"), bar.Value());
        dmMain->acrqUpdateVolumeOfBook.setParam(QStringLiteral("AbookID"), Player.CurAbookID);
        dmMain->acrqUpdateVolumeOfBook.execSQL();
        const int span = bar.MaxValue() - bar.MinValue();
        const int percent = span > 0 ? (bar.Value() - bar.MinValue()) * 100 / span : 0;
        panel.sslVolume->setText(VolumeText(percent));
    }
}

void VolumeControl::SetMuteState(bool muted) {
    TransportPanel& panel = *m_fm.spControls;
    SkinTrackBar& bar = *panel.stbVolume;
    QAction* up = m_fm.action(QStringLiteral("miVolumeUp"));
    QAction* down = m_fm.action(QStringLiteral("miVolumeDown"));
    if (muted) {
        // The change handler silences a stream and stores nothing; the Tag keeps the volume to return to.
        bar.SetValue(bar.MinValue());
        bar.SetEnabled(false);
        up->setEnabled(false);
        down->setEnabled(false);
        panel.sslVolume->setText(QStringLiteral("Volume muted"));
    } else {
        bar.SetEnabled(true);
        up->setEnabled(true);
        down->setEnabled(true);
        bar.SetValue(bar.Tag());
        // When the restored value equals the muted one no change event comes: the label is ours to set.
        panel.sslVolume->setText(VolumeText(bar.Value()));
    }
}

void VolumeControl::ssbtMuteClick() {
    Mute = m_fm.spControls->ssbtMute->isChecked();
    {
        // Keeping the twin control in step must not run its click handler.
        QAction* item = m_fm.action(QStringLiteral("miMute"));
        const QSignalBlocker quiet(item);
        item->setChecked(Mute);
    }
    SetMuteState(Mute);
    SaveMute();
}

void VolumeControl::miMuteClick() {
    Mute = m_fm.action(QStringLiteral("miMute"))->isChecked();
    {
        QToolButton* button = m_fm.spControls->ssbtMute;
        const QSignalBlocker quiet(button);
        button->setChecked(Mute);
    }
    SetMuteState(Mute);
    SaveMute();
}

void VolumeControl::miVolumeUpClick() {
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    if (bar.Value() < bar.MaxValue()) {
        bar.SetValue(bar.Value() + 1);
    }
}

void VolumeControl::miVolumeDownClick() {
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    if (bar.Value() > bar.MinValue()) {
        bar.SetValue(bar.Value() - 1);
    }
}

bool VolumeControl::IsFadeRunning() const {
    if (!m_fm.spControls->ssbtTimer->isChecked()) {
        return false;
    }
    if (ShutDownTimeKind != stkInPeriod && ShutDownTimeKind != stkAtTime) {
        return false; // the fade times are set only for these kinds
    }
    if (!DownVolumeEnabled) {
        return false;
    }
    // Date-times within a millisecond of each other count as equal.
    if (Now().msecsTo(FadeStart()) > 1) {
        return false;
    }
    return !IsMuted();
}

int VolumeControl::FadeVolume() const {
    // Whole minutes between the fade start and now, in either direction, truncated.
    const std::int64_t ms = FadeStart().msecsTo(Now());
    const std::int64_t minutes = (ms < 0 ? -ms : ms) / 60000;
    // The step is rounded on its own (halves to even), then added to the whole-number volume.
    const std::int64_t value = Player.VolumePercent + RoundHalfEven(static_cast<double>(minutes) * FadeSlope);
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100));
}

} // namespace velmora
