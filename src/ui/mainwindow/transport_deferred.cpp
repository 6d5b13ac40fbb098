// The deferred actions: a command that must change the current file or book while a stream exists
// counts the time played, raises its flag and fades the stream out; once the stop-detection timer has
// seen the stream stopped, HandleChannelStopped carries out one flag, or, with none raised, goes on with
// the next file of the book.

#include "ui/mainwindow/transport.h"

#include "common/preferences.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transportpanel.h"
#include "ui/mainwindow/transportstate.h"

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
        tmrProgress.stop();
        AddTimePlayed();
        if (leavesBook) {
            // The book is left here, so this is where it resumes next time.
            UpdatePosition();
        }
    }
    return true;
}

bool Transport::DeferOrRun(bool& flag) {
    if (PlaybackState == psPlaying || PlaybackState == psPaused) {
        flag = true;
        FadeOutAndStop(Player.Channel);
        return false;
    }
    return true;
}

void Transport::HandleChannelStopped() {
    // One action per stop, the first raised in this order; a flag raised by a second command during
    // the same fade-out waits for the next stop.
    const auto playOrReset = [this](bool selected) {
        if (selected) {
            actPlayPauseExecute();
        } else {
            ResetPlayerControls();
            ResetPlaybackPos();
        }
    };

    if (Pending.PrevRequested) {
        Pending.PrevRequested = false;
        playOrReset(SelectPreviousFile());
    } else if (Pending.NextRequested) {
        Pending.NextRequested = false;
        playOrReset(SelectNextFile());
    } else if (Pending.PlayIndexRequested) {
        Pending.PlayIndexRequested = false;
        playOrReset(SelectFileFromIndex());
    } else if (Pending.SwitchAbookRequested) {
        Pending.SwitchAbookRequested = false;
        m_fm.SwitchToAbook();
    } else if (Pending.CreateNewRequested) {
        Pending.CreateNewRequested = false;
        m_fm.ResetUntitledAbook();
    } else if (Pending.DeleteAbookRequested) {
        Pending.DeleteAbookRequested = false;
        m_fm.DeleteAbook();
    } else if (Pending.ImportRequested) {
        Pending.ImportRequested = false;
        m_fm.ImportAbook();
    } else if (Pending.PlayFilesRequested) {
        Pending.PlayFilesRequested = false;
        m_fm.PlayPendingFiles();
    } else if (Pending.StopRequested) {
        Pending.StopRequested = false;
        // The current file stays current and starts from 0 at the next Play.
        ResetPlayerControls();
        ResetPlaybackPos();
    } else {
        ContinueAfterFileEnd();
    }
}

void Transport::ContinueAfterFileEnd() {
    const std::int32_t idx = dmMain->GetFileOrdIdx(Player.CurFileID);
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
        FireSleepTimer();
    }
}

void Transport::FireSleepTimer() {
    // Hook: the sleep timer armed for the end of the book fires here once the sleep timer is built.
}

void Transport::actStopExecute() {
    if (PlaybackState == psStarting || PlaybackState == psStopped) {
        return;
    }
    BeginDeferredCommand(false);
    DeferOrRun(Pending.StopRequested);
}

void Transport::actPreviousExecute() {
    if (PlaybackState == psStarting) {
        return;
    }
    Pending.NavFileIdx = dmMain->GetFileOrdIdx(Player.CurFileID);
    if (Pending.NavFileIdx == -1 || Pending.NavFileIdx == 0) {
        return; // no current file, or it is the first
    }
    BeginDeferredCommand(false);
    if (DeferOrRun(Pending.PrevRequested)) {
        // Stopped: the previous file becomes current without playing; none found changes nothing.
        SelectPreviousFile();
    }
}

void Transport::actNextExecute() {
    if (PlaybackState == psStarting) {
        return;
    }
    Pending.NavFileIdx = dmMain->GetFileOrdIdx(Player.CurFileID);
    if (Pending.NavFileIdx == -1 || Pending.NavFileIdx == m_fm.fileListModel()->rowCount() - 1) {
        return; // no current file, or it is the last
    }
    BeginDeferredCommand(false);
    if (DeferOrRun(Pending.NextRequested)) {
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
    Pending.ClickedFileIdx = focused.row();
    BeginDeferredCommand(false);
    if (DeferOrRun(Pending.PlayIndexRequested) && SelectFileFromIndex()) {
        actPlayPauseExecute();
    }
}

bool Transport::SelectPreviousFile() {
    return SelectPlayableFile(Pending.NavFileIdx - 1, -1);
}

bool Transport::SelectNextFile() {
    return SelectPlayableFile(Pending.NavFileIdx + 1, +1);
}

bool Transport::SelectFileFromIndex() {
    return SelectPlayableFile(Pending.ClickedFileIdx, +1);
}

void Transport::ResetPlayerControls() {
    tmrProgress.stop();
    SetSeekControlsEnabled(false);
    m_fm.spControls->ssTrackPos->SetMaxValue(Player.DurationSecs);
    SetTrackPosByProgram(0);
    m_fm.spControls->sslProgressTime->setText(ProgressTimeText(0));
    SetPlayPauseLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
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
    dmMain->acrqResetBookFile.setParam(QStringLiteral("AbookID"), Player.CurAbookID);
    dmMain->acrqResetBookFile.execSQL();
    Player.CurFileID = -1;
}

void Transport::ResetPlaybackPos() {
    Player.StartPosMs = 0;
    StoreBookPos(0);
}

} // namespace velmora
