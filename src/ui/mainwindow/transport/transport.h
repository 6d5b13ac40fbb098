#pragma once

#include "ui/mainwindow/transport/stopdetectiontimer.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <optional>

namespace velmora {

class TfmMain;
struct TransportState;
enum class PendingAction;

// Starting, pausing and resuming playback, the 300 ms progress tick and the two polling timers that see
// the channel start and stop; and the deferred actions: a command that must change the current file or
// book while a stream exists fades it out, and HandleChannelStopped carries the command out.
class Transport : public QObject {
    Q_OBJECT
public:
    explicit Transport(TfmMain& fm);
    ~Transport() override;

    QTimer tmrProgress;                  // 300 ms
    StopDetectionTimer tmrStopDetection; // 100 ms while polling; told by the engine otherwise
    QTimer tmrStartDetection;            // 120 ms

    // Play, pause and the tick.
    void actPlayPauseExecute();
    bool SelectFile(std::int32_t FileID, const QString& FilePath, std::int64_t StartPosMs);
    // The file made current by name only, before it can be probed (the start): the list's mark and the
    // name shown; SelectFile completes it.
    void NameCurrentFile(std::int32_t FileID, const QString& FilePath);
    void AddTimePlayed();
    void UpdatePosition();
    // The book's current file := FileID, its position := 0.
    void StoreCurrentFile(std::int32_t FileID);
    QString ProgressTimeText(std::int64_t s) const;
    void SetTrackPosByProgram(int s);
    void tmrProgressTimer();
    void tmrStopDetectionTimer();
    void tmrStartDetectionTimer();

    // Deferred actions.
    // Steps shared by every deferring command. Returns false when the command must do nothing at all
    // (the stream is starting). Otherwise counts the time played when playing (and stores the position
    // when the command leaves the book); the caller then sets its arguments and calls DeferOrRun.
    bool BeginDeferredCommand(bool leavesBook);
    // With a stream: raises the action's flag and fades out; without: returns true so the caller acts
    // at once.
    bool DeferOrRun(PendingAction action);
    void HandleChannelStopped();
    void actStopExecute();
    void actPreviousExecute();
    void actNextExecute();
    void vstFileListDblClick();
    bool SelectPreviousFile();
    bool SelectNextFile();
    bool SelectFileFromIndex();
    // While no stream exists: the book's stored current file at its stored position is shown and made
    // current again (after a choice of file that could not be stored, or a panel cleared for a book
    // that could not be stored), without storing anything.
    void ShowStoredFile(std::optional<std::int32_t> fileId, std::int64_t posMs);
    // After a failure: the progress tick, the Play/Pause look and the seek controls as the stream's
    // state has them (a stream that plays on is ticked and shows Pause, no stream shows Play).
    void ShowStreamState();
    void ResetPlayerControls();
    void ClearNowPlaying();
    void ResetCurrentFile();
    void ResetPlaybackPos();

private:
    void SetPlayingLook();
    void SetPausedLook();
    void SetStoppedLook();
    // The Play/Pause button's image, the action's caption and its hint, in one step.
    void SetPlayPauseLook(int image, const QString& caption, const QString& hint);
    // acrqUpdateBookPos for the current book.
    void StoreBookPos(std::int64_t posMs);
    void SetSeekControlsEnabled(bool enabled);
    // Whether a tick's failure is to be reported: not when the tick before failed the same way. No
    // failure (a tick that went through) forgets the last one.
    bool IsNewTickFailure(const std::exception_ptr& failure);
    // The walk every file choice shares: from Idx on, one step at a time in direction (+1 or -1), the
    // first file of the book that probes becomes current at position 0 and is stored as the book's
    // current file. False when the walk runs out of files; files that do not probe are passed over.
    bool SelectPlayableFile(std::int32_t Idx, int direction);
    // Opens the current file at StartPosMs with the book's rate, tempo and pitch.
    bool OpenCurrentFile(std::uint32_t volume);
    // The file ended by itself: the next playable file of the book, or the end of the book.
    void ContinueAfterFileEnd();
    // The file-level actions (previous, next, the double-clicked file, Stop) with the dispatcher.
    void RegisterDeferredActions();
    TfmMain& m_fm;
    TransportState& m_state;
    // The text of the last tick failure shown; empty after a tick that went through.
    QString m_tickFailure;
};

} // namespace velmora
