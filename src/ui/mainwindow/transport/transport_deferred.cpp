// The deferred actions: a command that must change the current file or book while a stream exists
// counts the time played, raises its flag and fades the stream out; once the stop-detection timer has
// seen the stream stopped, HandleChannelStopped carries out one flag, or, with none raised, goes on with
// the next file of the book.

#include "ui/mainwindow/transport/transport.h"

#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/deferredactions.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QAction>
#include <QLabel>
#include <QTreeView>

namespace velmora {

bool Transport::BeginDeferredCommand(bool leavesBook) {
    if (PlaybackState == psStarting) {
        // Not even remembered: the stream exists but is not known to play yet.
        return false;
    }
    if (PlaybackState == psPlaying) {
        AddTimePlayed();
        if (leavesBook) {
            // The book is left here, so this is where it resumes next time.
            UpdatePosition();
        }
        // Only now: a write that failed ends the command, and the stream plays on with its tick.
        tmrProgress.stop();
    }
    return true;
}

bool Transport::DeferOrRun(PendingAction action) {
    if (PlaybackState == psPlaying || PlaybackState == psPaused) {
        m_state.Pending.Flag(action) = true;
        FadeOutAndStop(m_state.Player.Channel);
        // A paused stream's stop comes by the clock, which the engine does not tell of: ask until then.
        tmrStopDetection.Poll();
        return false;
    }
    return true;
}

void Transport::HandleChannelStopped() {
    if (!m_fm.deferred().RunFirstRaised(m_state.Pending)) {
        ContinueAfterFileEnd();
    }
}

void Transport::RegisterDeferredActions() {
    DeferredActions& deferred = m_fm.deferred();
    const auto playOrReset = [this](bool selected) {
        if (selected) {
            actPlayPauseExecute();
        } else {
            ResetPlayerControls();
            ResetPlaybackPos();
        }
    };
    deferred.Register(PendingAction::Previous, [this, playOrReset] { playOrReset(SelectPreviousFile()); });
    deferred.Register(PendingAction::Next, [this, playOrReset] { playOrReset(SelectNextFile()); });
    deferred.Register(PendingAction::PlayIndex, [this, playOrReset] { playOrReset(SelectFileFromIndex()); });
    deferred.Register(PendingAction::Stop, [this] {
        // The current file stays current and starts from 0 at the next Play.
        ResetPlayerControls();
        ResetPlaybackPos();
    });
}

void Transport::ContinueAfterFileEnd() {
    const std::int32_t idx = dmMain->GetFileOrdIdx(m_state.Player.CurFileID);
    if (idx == -1) {
        // The file that ended is no longer in the book (or there was none).
        ResetPlayerControls();
        ResetCurrentFile();
        ClearNowPlaying();
        return;
    }
    if (SelectPlayableFile(idx + 1, +1)) {
        actPlayPauseExecute();
        return;
    }
    // The end of the book: the last file played stays current, at its start.
    ResetPlayerControls();
    ResetPlaybackPos();
    if (m_fm.spControls->ssbtTimer->isChecked() && ShutDownTimeKind == stkWhenAbookEnds) {
        m_fm.deferred().BookEnded();
    }
}

void Transport::actStopExecute() {
    if (PlaybackState == psStarting || PlaybackState == psStopped) {
        return;
    }
    BeginDeferredCommand(false);
    DeferOrRun(PendingAction::Stop);
}

void Transport::actPreviousExecute() {
    if (PlaybackState == psStarting) {
        return;
    }
    m_state.Pending.NavFileIdx = dmMain->GetFileOrdIdx(m_state.Player.CurFileID);
    if (m_state.Pending.NavFileIdx == -1 || m_state.Pending.NavFileIdx == 0) {
        return; // no current file, or it is the first
    }
    BeginDeferredCommand(false);
    if (DeferOrRun(PendingAction::Previous)) {
        // Stopped: the previous file becomes current without playing; none found changes nothing.
        SelectPreviousFile();
    }
}

void Transport::actNextExecute() {
    if (PlaybackState == psStarting) {
        return;
    }
    m_state.Pending.NavFileIdx = dmMain->GetFileOrdIdx(m_state.Player.CurFileID);
    if (m_state.Pending.NavFileIdx == -1 ||
        m_state.Pending.NavFileIdx == m_fm.fileListModel()->rowCount() - 1) {
        return; // no current file, or it is the last
    }
    BeginDeferredCommand(false);
    if (DeferOrRun(PendingAction::Next)) {
        SelectNextFile();
    }
}

void Transport::vstFileListDblClick() {
    const QModelIndex focused = m_fm.vstFileList->currentIndex();
    if (!focused.isValid() || focused.row() >= m_fm.fileListModel()->rowCount()) {
        return;
    }
    if (PlaybackState == psStarting) {
        return;
    }
    m_state.Pending.ClickedFileIdx = focused.row();
    BeginDeferredCommand(false);
    if (DeferOrRun(PendingAction::PlayIndex) && SelectFileFromIndex()) {
        actPlayPauseExecute();
    }
}

bool Transport::SelectPreviousFile() {
    return SelectPlayableFile(m_state.Pending.NavFileIdx - 1, -1);
}

bool Transport::SelectNextFile() {
    return SelectPlayableFile(m_state.Pending.NavFileIdx + 1, +1);
}

bool Transport::SelectFileFromIndex() {
    return SelectPlayableFile(m_state.Pending.ClickedFileIdx, +1);
}

void Transport::ResetPlayerControls() {
    tmrProgress.stop();
    SetSeekControlsEnabled(false);
    m_fm.spControls->ssTrackPos->SetMaxValue(m_state.Player.DurationSecs);
    SetTrackPosByProgram(0);
    m_fm.spControls->sslProgressTime->setText(ProgressTimeText(0));
    SetStoppedLook();
}

void Transport::ClearNowPlaying() {
    TransportPanel& panel = *m_fm.spControls;
    panel.sslNowPlaying->setText(QStringLiteral("Velmora 1.6"));
    panel.sslProgressTime->setText(QStringLiteral("0:00:00"));
    panel.sslBitrate->setVisible(false);
    panel.sslSampleRate->setVisible(false);
    panel.sslChannels->setVisible(false);
}

void Transport::ResetCurrentFile() {
    Library(*dmMain).ResetBookFile(m_state.Player.CurAbookID);
    m_state.Player.CurFileID = -1;
}

void Transport::ResetPlaybackPos() {
    m_state.Player.StartPosMs = 0;
    StoreBookPos(0);
}

} // namespace velmora
