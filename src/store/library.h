#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

class TdmMain;

// A Files row as stored.
struct StoredFile {
    std::int32_t FileID = 0;
    QString FilePath;
    std::int32_t FileOrdIdx = 0;
};

// A book's row as stored: its name, settings and place.
struct StoredAbook {
    QString AbookName;
    std::int32_t AbookVolume = 100;
    double AbookPlaybackRate = 1.0;
    double AbookTempoScaling = 1.0;
    double AbookPitchShifting = 0.0;
    std::optional<std::int32_t> AbookFileID; // none: the book has no current file
    std::int64_t AbookPos = 0;               // meaningful with a current file only
};

// The library operations the user interface performs, each with typed arguments. The named queries and
// their SQL stay in the data module underneath. Only AppendFiles is a transaction of its own (within a
// caller's, a part of it); a caller groups several operations into one change as it needs.
class Library {
public:
    explicit Library(TdmMain& dm) : m_dm(dm) {}

    // The book's position (AbookPos), in milliseconds.
    void StoreBookPos(std::int32_t abookId, std::int64_t posMs);
    // The book's current file (AbookFileID); the position is the caller's to store with it.
    void StoreCurrentFile(std::int32_t abookId, std::int32_t fileId);
    // The book has no current file and no position.
    void ResetBookFile(std::int32_t abookId);
    // The book's settings, current file, position and time played back to their start values.
    void ResetAbook(std::int32_t abookId);
    // Every file of the book goes.
    void ClearFileList(std::int32_t abookId);
    // ResetAbook, then ClearFileList.
    void ResetAndEmptyAbook(std::int32_t abookId);
    // The untitled book's files become the book's.
    void AssignUntitledFilesTo(std::int32_t abookId);
    // "last_abook": the book the next start opens.
    void SetLastAbook(std::int32_t abookId);
    void StoreVolume(std::int32_t abookId, std::int32_t volume);
    void StoreTempo(std::int32_t abookId, double tempo);
    void StorePitch(std::int32_t abookId, double semitones);
    void StorePlaybackRate(std::int32_t abookId, double rate);
    void DeleteFile(std::int32_t fileId);
    void StoreFileOrdIdx(std::int32_t fileId, std::int32_t ordIdx);
    // Appends a Files row to the book for each path, in the order given: the first at place firstOrdIdx,
    // each next one a place further. All of them or none, in one transaction. Returns the rows as stored,
    // in the same order.
    QVector<StoredFile> AppendFiles(std::int32_t abookId, const QStringList& paths, std::int32_t firstOrdIdx);
    // A new book with the start settings (volume 100, tempo, rate 1, pitch 0, nothing played, no
    // current file); returns its AbookID.
    std::int32_t AddAbookWithDefaults(const QString& name);

    // The book's row; none when it is gone.
    std::optional<StoredAbook> ReadAbook(std::int32_t abookId);
    // The book's name; none when it is gone.
    std::optional<QString> AbookName(std::int32_t abookId);
    // False when the book is gone.
    bool RenameAbook(std::int32_t abookId, const QString& name);
    // A new book named name with everything of the untitled book (settings, current file and position,
    // time played); the files are the caller's to move (AssignUntitledFilesTo). None when the untitled
    // book is missing.
    std::optional<std::int32_t> CopyUntitledAbook(const QString& name);
    // The stored path of a file; empty when its row is gone.
    QString FilePathOf(std::int32_t fileId);
    // Hands the book's files in list order to each, one by one as they are read, so that what was read
    // before a failure is with the caller; the caller keeps them in a form of its own, with no list built
    // in between. Only those from the first-th on (counted from 0), and at most count of them when count
    // is not negative.
    void ReadFilesOfBook(std::int32_t abookId, const std::function<void(StoredFile&&)>& each, int first = 0,
                         int count = -1);

    // Folds the write-ahead log into the library file and empties it, so that what was committed is in
    // the file itself: for when the session may end before our own shut-down closes the library.
    void Checkpoint();

private:
    TdmMain& m_dm;
};

} // namespace velmora
