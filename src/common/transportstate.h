#pragma once

#include "common/sleeptimertimes.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace velmora {

// The transport state of the main window: the current book and file, the stream, the book's sound
// settings and the two by-program flags. Process-wide, read freely; each field says who writes it.
struct PlayerState {
    std::int32_t CurAbookID = 0;      // LoadAbook only
    std::int32_t CurFileID = -1;      // SelectFile; -1 = no current file
    QString CurFilePath;              // SelectFile
    std::uint32_t Channel = 0;        // OpenAndPlay; keeps its last value after the stream was freed
    std::int64_t StartPosMs = 0;      // SelectFile; ResetPlaybackPos sets 0
    std::uint32_t OrigFreq = 0;       // SelectFile: the file's own sample rate
    std::int64_t DurationMs = 0;      // SelectFile
    std::int32_t DurationSecs = 0;    // SelectFile: Round(DurationMs / 1000), the position slider's maximum
    std::uint32_t LastTick = 0;       // play, resume and every progress tick
    std::int32_t VolumePercent = 100; // the volume track bar's change handler
    double TempoFactor = 1.0;         // LoadAbook and the tempo controls
    double RateFactor = 1.0;          // LoadAbook and the tempo controls
    double PitchSemitones = 0.0;      // LoadAbook and the tempo controls
    bool Seeking = false;             // the position slider's handlers
    bool SliderSetByProgram = false;  // only inside SetTrackPosByProgram
};

// What a command that must change the current file or book while a stream exists leaves to be done once
// the stream has stopped. After the stop the first one raised is carried out, in this order.
enum class PendingAction {
    Previous,
    Next,
    PlayIndex,
    SwitchAbook,
    CreateNew,
    DeleteAbook,
    Import,
    PlayFiles,
    Stop
};
inline constexpr int PendingActionCount = static_cast<int>(PendingAction::Stop) + 1;

// Commands that must change the current file or book while a stream exists record what they want
// here and fade the stream out; the stop carries out the first flag raised, in PendingAction's order.
struct PendingActions {
    bool PrevRequested = false;
    bool NextRequested = false;
    bool PlayIndexRequested = false;
    bool SwitchAbookRequested = false;
    bool CreateNewRequested = false;
    bool DeleteAbookRequested = false;
    bool ImportRequested = false;
    bool PlayFilesRequested = false;
    bool StopRequested = false;

    // Arguments, meaningful between the command and its action.
    std::int32_t NavFileIdx = 0;
    std::int32_t ClickedFileIdx = 0;
    std::int32_t SwitchAbookID = 0;
    std::int32_t DeleteAbookID = 0;
    std::int32_t ImportTargetAbookID = -1; // -1: the import creates a new book
    QString ImportFileName;
    QString ImportBaseFolder; // where its relative entries resolve; empty: the playlist's own folder
    QString ImportAbookName;

    // The flag of one action.
    bool& Flag(PendingAction action);
    bool AnyRaised() const;
};

// The transport state of one main window: what plays, what waits for the stream to stop, the files
// waiting to become a book, and the sleep timer's times (zero until it is armed). The window owns it and
// hands it to the collaborators that need it.
struct TransportState {
    PlayerState Player;
    PendingActions Pending;
    // Files waiting to be played as a book of their own.
    QStringList PendingFiles;
    SleepTimerTimes Sleep;
};

} // namespace velmora
