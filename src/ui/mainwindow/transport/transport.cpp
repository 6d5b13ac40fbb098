#include "ui/mainwindow/transport/transport.h"

#include "common/clock.h"
#include "common/commonfuncs.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/database.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/seekcontrol.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>
#include <QLabel>
#include <exception>

namespace velmora {

namespace {

constexpr int ProgressIntervalMs = 300;
constexpr int StopDetectionIntervalMs = 100;
constexpr int StartDetectionIntervalMs = 120;

// The transport the engine tells of stops; one window at a time plays.
Transport* s_toldOfStops = nullptr;

} // namespace

Transport::Transport(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {
    tmrProgress.setInterval(ProgressIntervalMs);
    tmrStopDetection.setInterval(StopDetectionIntervalMs);
    tmrStartDetection.setInterval(StartDetectionIntervalMs);
    // The timers run from the event loop, which no failure may reach: they run as commands do.
    fm.Connect(&tmrProgress, &QTimer::timeout, this, &Transport::tmrProgressTimer);
    fm.Connect(&tmrStopDetection, &StopDetectionTimer::timeout, this, &Transport::tmrStopDetectionTimer);
    fm.Connect(&tmrStartDetection, &QTimer::timeout, this, &Transport::tmrStartDetectionTimer);
    // The end of a file (and of a fade-out while playing) is told by the engine as it happens, so the
    // stop detection need not wake the window ten times a second to ask.
    s_toldOfStops = this;
    SetChannelStopListener([this] { tmrStopDetection.Notify(); });
    RegisterDeferredActions();
}

Transport::~Transport() {
    if (s_toldOfStops == this) {
        SetChannelStopListener({}); // returns once a call under way has ended
        s_toldOfStops = nullptr;
    }
}

void Transport::actPlayPauseExecute() {
    switch (PlaybackState) {
    case psStarting:
        // The stream exists but is not known to play yet: nothing to pause, nothing to start.
        return;

    case psStopped: {
        if (m_state.Player.CurFileID == -1 && !SelectPlayableFile(0, +1)) {
            return; // an empty book, or nothing in it can be probed
        }
        const std::uint32_t volume = m_fm.volume().IsFadeRunning()
                                         ? static_cast<std::uint32_t>(m_fm.volume().FadeVolume())
                                         : static_cast<std::uint32_t>(m_state.Player.VolumePercent);
        if (!OpenCurrentFile(volume)) {
            // The file went bad since it was probed: one more try with the next one that probes.
            if (!SelectPlayableFile(dmMain->GetFileOrdIdx(m_state.Player.CurFileID) + 1, +1) ||
                !OpenCurrentFile(volume)) {
                return;
            }
        }
        SetPlayingLook();
        SetSeekControlsEnabled(true);
        m_state.Player.LastTick = GetTickCount();
        tmrProgress.start();
        tmrStartDetection.start();
        tmrStopDetection.start();
        return;
    }

    case psPlaying: {
        tmrProgress.stop();
        PausePlayback(m_state.Player.Channel);
        // A time played that cannot be stored must not cost the position or leave the playing look
        // on a paused stream: the failure is reported once the pause is complete.
        std::exception_ptr failure;
        try {
            AddTimePlayed();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        UpdatePosition();
        SetPausedLook();
        if (failure) {
            std::rethrow_exception(failure);
        }
        return;
    }

    case psPaused:
        ResumePlayback(m_state.Player.Channel);
        SetPlayingLook();
        m_state.Player.LastTick = GetTickCount();
        tmrProgress.start();
        return;
    }
}

bool Transport::OpenCurrentFile(std::uint32_t volume) {
    const auto freq =
        static_cast<std::uint32_t>(RoundHalfEven(m_state.Player.OrigFreq * m_state.Player.RateFactor));
    return OpenAndPlay(m_state.Player.Channel, m_state.Player.CurFilePath, volume, m_state.Player.StartPosMs,
                       freq, m_state.Player.TempoFactor, m_state.Player.PitchSemitones);
}

bool Transport::SelectPlayableFile(std::int32_t Idx, int direction) {
    for (; Idx >= 0; Idx += direction) {
        std::int32_t fileID = 0;
        QString path;
        if (!dmMain->GetFileNOfBook(m_state.Player.CurAbookID, Idx, fileID, path)) {
            return false;
        }
        if (SelectFile(fileID, path, 0)) {
            StoreCurrentFile(fileID);
            return true;
        }
    }
    return false;
}

bool Transport::SelectFile(std::int32_t FileID, const QString& FilePath, std::int64_t StartPosMs) {
    std::uint32_t bitrate = 0;
    std::uint32_t freq = 0;
    std::uint32_t chans = 0;
    std::int64_t lengthMs = 0;
    if (!GetFileInfo(FilePath, bitrate, freq, chans, lengthMs)) {
        return false;
    }
    TransportPanel& panel = *m_fm.spControls;
    panel.sslBitrate->setText(QStringLiteral("%1 kbps").arg(RoundHalfEven(bitrate / 1000.0)));
    panel.sslSampleRate->setText(QStringLiteral("%1 Hz").arg(freq));
    m_state.Player.OrigFreq = freq;
    panel.sslChannels->setText(ChannelsText(chans));
    m_state.Player.DurationMs = lengthMs;
    m_state.Player.DurationSecs = static_cast<std::int32_t>(RoundHalfEven(lengthMs / 1000.0));
    panel.sslBitrate->setVisible(true);
    panel.sslSampleRate->setVisible(true);
    panel.sslChannels->setVisible(true);
    SetSeekControlsEnabled(false);
    panel.ssTrackPos->SetMaxValue(m_state.Player.DurationSecs);
    SetTrackPosByProgram(StartPosMs == 0 ? 0 : static_cast<int>(RoundHalfEven(StartPosMs / 1000.0)));
    panel.sslNowPlaying->setText(ElideText(FileNameOf(FilePath)));
    panel.sslProgressTime->setText(ProgressTimeText(panel.ssTrackPos->Value()));
    m_state.Player.StartPosMs = StartPosMs;
    m_state.Player.CurFileID = FileID;
    m_state.Player.CurFilePath = FilePath;
    m_fm.fileListModel()->refresh();
    return true;
}

void Transport::NameCurrentFile(std::int32_t FileID, const QString& FilePath) {
    m_fm.spControls->sslNowPlaying->setText(ElideText(FileNameOf(FilePath)));
    m_state.Player.CurFileID = FileID;
    m_state.Player.CurFilePath = FilePath;
    m_fm.fileListModel()->refresh();
}

void Transport::ShowStoredFile(std::optional<std::int32_t> fileId, std::int64_t posMs) {
    // A stream plays the current file, whatever could not be stored about it.
    if (PlaybackState != psStopped) {
        return;
    }
    // Shown again even when it is still the current file: the command may have cleared the panel
    // before it failed (a new book about to be loaded).
    if (fileId && SelectFile(*fileId, Library(*dmMain).FilePathOf(*fileId), posMs)) {
        return;
    }
    if (fileId && *fileId == m_state.Player.CurFileID) {
        // Current before the command, and it does not open now: it stays current, by its name.
        NameCurrentFile(*fileId, m_state.Player.CurFilePath);
        return;
    }
    // No stored file, or one that no longer opens: none is current, as after a start that found it gone.
    m_state.Player.CurFileID = -1;
    ClearNowPlaying();
    m_fm.fileListModel()->refresh();
}

void Transport::ShowStreamState() {
    switch (PlaybackState) {
    case psStarting:
    case psPlaying:
        SetPlayingLook();
        SetSeekControlsEnabled(true);
        // A deferred command's fade-out runs without the tick: its time was counted when it began.
        if (!m_state.Pending.AnyRaised() && !tmrProgress.isActive()) {
            m_state.Player.LastTick = GetTickCount();
            tmrProgress.start();
        }
        return;
    case psPaused:
        tmrProgress.stop();
        SetPausedLook();
        SetSeekControlsEnabled(true);
        return;
    case psStopped:
        tmrProgress.stop();
        SetStoppedLook();
        SetSeekControlsEnabled(false);
        return;
    }
}

void Transport::AddTimePlayed() {
    const std::uint32_t now = GetTickCount();
    const std::int64_t elapsed = TicksBetween(m_state.Player.LastTick, now);
    // The slice is taken before it is stored: a second command during the same fade-out (Next pressed
    // twice, Stop after Next) must not count it again, and neither may the next tick after a failure
    // that came once the book's part was added (a total that is not a number). Every start, resume and
    // tick opens a new slice anyway.
    m_state.Player.LastTick = now;
    dmMain->IncBookTimePlayed(m_state.Player.CurAbookID, elapsed);
}

void Transport::UpdatePosition() {
    const std::int64_t posMs = GetPositionMs(m_state.Player.Channel);
    const auto secs = static_cast<int>(RoundHalfEven(posMs / 1000.0));
    if (!m_state.Player.Seeking) {
        SetTrackPosByProgram(secs);
    }
    StoreBookPos(posMs);
    // Three ticks in four show the same second: the label is left alone then, not repainted.
    QLabel* label = m_fm.spControls->sslProgressTime;
    const QString text = ProgressTimeText(secs);
    if (label->text() != text) {
        label->setText(text);
    }
}

void Transport::StoreCurrentFile(std::int32_t FileID) {
    // The stored position always belongs to the stored file, so both are written together.
    Library(*dmMain).StoreCurrentFile(m_state.Player.CurAbookID, FileID);
    StoreBookPos(0);
}

void Transport::StoreBookPos(std::int64_t posMs) {
    Library(*dmMain).StoreBookPos(m_state.Player.CurAbookID, posMs);
}

QString Transport::ProgressTimeText(std::int64_t s) const {
    return FormatSeconds(m_fm.seek().CountdownMode() ? s - m_state.Player.DurationSecs : s);
}

void Transport::SetTrackPosByProgram(int s) {
    // The slider's change handler sees the flag and leaves the value alone; when the value does not
    // change no notification comes, so the flag is lowered here in any case.
    m_state.Player.SliderSetByProgram = true;
    m_fm.spControls->ssTrackPos->SetValue(s);
    m_state.Player.SliderSetByProgram = false;
}

void Transport::tmrProgressTimer() {
    // The tick's writes go to the library as one commit, not three. A failure of the time played (a
    // total that is not a number, a book's time that would overflow) still lets the position be stored
    // and the book's part be kept; the box comes after the commit, since it waits for the user while
    // further ticks run.
    std::exception_ptr failure;
    try {
        Transaction tick(dmMain->acrdbMain);
        try {
            AddTimePlayed();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        UpdatePosition();
        tick.commit();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    m_state.Player.LastTick = GetTickCount();
    // Reported as a command's failure is, by the window's runner.
    if (IsNewTickFailure(failure)) {
        std::rethrow_exception(failure);
    }
}

bool Transport::IsNewTickFailure(const std::exception_ptr& failure) {
    if (!failure) {
        m_tickFailure.clear();
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // The same failure on every tick is shown once, not every 300 ms, until a tick goes through.
        const QString text = FailureText(e);
        if (text == m_tickFailure) {
            return false;
        }
        m_tickFailure = text;
    }
    return true;
}

void Transport::tmrStopDetectionTimer() {
    if (!CheckStopped(m_state.Player.Channel)) {
        return;
    }
    tmrStartDetection.stop();
    tmrStopDetection.stop();
    // A file that ended by itself leaves the progress tick running; with the stream gone there is
    // nothing to count or to store, whatever the continuation does next.
    tmrProgress.stop();
    HandleChannelStopped();
}

void Transport::tmrStartDetectionTimer() {
    if (CheckPlaying(m_state.Player.Channel)) {
        tmrStartDetection.stop();
    }
}

void Transport::SetPlayPauseLook(int image, const QString& caption, const QString& hint) {
    m_fm.spControls->SetPlayPauseImage(image);
    QAction* play = m_fm.action(QStringLiteral("actPlayPause"));
    play->setText(caption);
    // The hint is both the tooltip and the status-bar text.
    play->setToolTip(hint);
    play->setStatusTip(hint);
}

void Transport::SetPlayingLook() {
    SetPlayPauseLook(1, QStringLiteral("&Pause"), QStringLiteral("Pause the playback"));
}

void Transport::SetPausedLook() {
    SetPlayPauseLook(0, QStringLiteral("&Play"), QStringLiteral("Resume the playback"));
}

void Transport::SetStoppedLook() {
    SetPlayPauseLook(0, QStringLiteral("&Play"), QStringLiteral("Start the playback"));
}

void Transport::SetSeekControlsEnabled(bool enabled) {
    m_fm.spControls->ssTrackPos->setEnabled(enabled);
    for (const char* name : {"miBack", "miForward", "miSkipCommercials"}) {
        m_fm.action(QLatin1String(name))->setEnabled(enabled);
    }
}

} // namespace velmora
