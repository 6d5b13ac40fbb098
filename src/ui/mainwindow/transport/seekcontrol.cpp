#include "ui/mainwindow/transport/seekcontrol.h"

#include "common/commonfuncs.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>

namespace velmora {

namespace {

bool StreamPlayingOrPaused() {
    return PlaybackState == psPlaying || PlaybackState == psPaused;
}

// The seek label takes the place of the three stream-information labels while the thumb is held.
void ShowSeekLabel(TransportPanel& panel, bool seeking) {
    panel.sslBitrate->setVisible(!seeking);
    panel.sslSampleRate->setVisible(!seeking);
    panel.sslChannels->setVisible(!seeking);
    panel.sslTrackPos->setVisible(seeking);
}

// A forward seek stops 100 ms before the end of the file. A file shorter than that would put the
// bound below zero: such a file is sought to, and remembered at, its start instead.
std::int64_t BeforeTheEnd(std::int64_t ms, std::int64_t durationMs) {
    const std::int64_t last = std::max<std::int64_t>(durationMs - 100, 0);
    return std::min(ms, last);
}

} // namespace

SeekControl::SeekControl(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

void SeekControl::ssTrackPosChange() {
    if (m_state.Player.SliderSetByProgram) {
        // The program is moving the slider (progress tick, file selection, a jump): display only.
        m_state.Player.SliderSetByProgram = false;
        return;
    }
    if (!StreamPlayingOrPaused()) {
        return;
    }
    TransportPanel& panel = *m_fm.spControls;
    m_state.Player.Seeking = true;
    ShowSeekLabel(panel, true);

    const int v = panel.ssTrackPos->Value();
    // Integer percentage, truncated; a file shorter than half a second has no whole second to divide by.
    const std::int64_t percent = m_state.Player.DurationSecs == 0
                                     ? 0
                                     : static_cast<std::int64_t>(v) * 100 / m_state.Player.DurationSecs;
    // Both times count up here, whatever the count-down mode: this is where the thumb points.
    panel.sslTrackPos->setText(QStringLiteral("Seek to %1/%2 (%3%)")
                                   .arg(FormatSeconds(v), FormatSeconds(m_state.Player.DurationSecs))
                                   .arg(percent));
}

void SeekControl::ssTrackPosChanged() {
    if (!m_state.Player.Seeking) {
        return; // the interaction changed nothing (a click on the thumb)
    }
    m_state.Player.Seeking = false;
    TransportPanel& panel = *m_fm.spControls;
    if (PlaybackState != psPlaying && PlaybackState != psPaused) {
        // The drag was cut short because the stream went away (the slider is disabled when the file
        // ends): there is nothing to seek, and the book's position belongs to whatever is current now.
        ShowSeekLabel(panel, false);
        return;
    }
    const int v = panel.ssTrackPos->Value();
    // The last whole second of the slider may lie past the audio: stay just inside the file.
    const std::int64_t target = BeforeTheEnd(static_cast<std::int64_t>(v) * 1000, m_state.Player.DurationMs);
    // Every seek is the book's new position at once, so that the book resumes exactly there. Stored
    // first: a position that cannot be stored leaves the stream where the book says it is.
    Library(*dmMain).StoreBookPos(m_state.Player.CurAbookID, target);
    SeekMs(m_state.Player.Channel, target);
    ShowSeekLabel(panel, false);
    panel.sslProgressTime->setText(m_fm.transport().ProgressTimeText(v));
    // The thumb already stands at v; the next progress tick takes over now that Seeking is off.
}

void SeekControl::ShowStreamPosition() {
    TransportPanel& panel = *m_fm.spControls;
    if (!StreamPlayingOrPaused() || m_state.Player.Seeking || panel.ssTrackPos->InInteraction()) {
        return; // no stream to show, or the user holds the thumb
    }
    ShowSeekLabel(panel, false);
    Transport& transport = m_fm.transport();
    transport.SetTrackPosByProgram(
        static_cast<int>(RoundHalfEven(static_cast<double>(GetPositionMs(m_state.Player.Channel)) / 1000.0)));
    panel.sslProgressTime->setText(transport.ProgressTimeText(panel.ssTrackPos->Value()));
}

void SeekControl::JumpRelative(std::int64_t deltaMs, Bound bound) {
    if (!StreamPlayingOrPaused()) {
        return;
    }
    std::int64_t p = GetPositionMs(m_state.Player.Channel) + deltaMs;
    if (bound == Bound::AtLeastZero) {
        if (p < 0) {
            p = 0;
        }
    } else {
        p = BeforeTheEnd(p, m_state.Player.DurationMs);
    }
    SeekMs(m_state.Player.Channel, p);
    Library(*dmMain).StoreBookPos(m_state.Player.CurAbookID, p);
    Transport& transport = m_fm.transport();
    transport.SetTrackPosByProgram(static_cast<int>(RoundHalfEven(static_cast<double>(p) / 1000.0)));
    // The slider has clamped the value to its range; the label follows the slider.
    m_fm.spControls->sslProgressTime->setText(
        transport.ProgressTimeText(m_fm.spControls->ssTrackPos->Value()));
}

void SeekControl::miBackClick() {
    JumpRelative(-5000, Bound::AtLeastZero);
}

void SeekControl::miForwardClick() {
    JumpRelative(5000, Bound::BelowEnd);
}

void SeekControl::miSkipCommercialsClick() {
    JumpRelative(static_cast<std::int64_t>(SkipCommercialsSecs) * 1000, Bound::BelowEnd);
}

void SeekControl::miCountdownModeClick() {
    QLabel* label = m_fm.spControls->sslProgressTime;
    // The idle text belongs to "no file": it is the same in both modes.
    if (label->text() == QLatin1String("0:00:00")) {
        return;
    }
    label->setText(m_fm.transport().ProgressTimeText(m_fm.spControls->ssTrackPos->Value()));
}

void SeekControl::sslProgressTimeClick() {
    // Exactly what choosing the menu item does: the item toggles its check, then its handler runs.
    // Setting the check from code must not count as a second choice of the item.
    QAction* item = m_fm.action(QStringLiteral("miCountdownMode"));
    {
        const QSignalBlocker quiet(item);
        item->setChecked(!item->isChecked());
    }
    miCountdownModeClick();
}

bool SeekControl::CountdownMode() const {
    const QAction* item = m_fm.action(QStringLiteral("miCountdownMode"));
    return item != nullptr && item->isChecked();
}

} // namespace velmora
