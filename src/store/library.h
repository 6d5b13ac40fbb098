#pragma once

#include <QString>
#include <cstdint>

namespace velmora {

class TdmMain;

// A Files row as stored.
struct StoredFile {
    std::int32_t FileID = 0;
    QString FilePath;
    std::int32_t FileOrdIdx = 0;
};

// The library operations the user interface performs, each with typed arguments. The named queries and
// their SQL stay in the data module underneath; nothing here opens a transaction of its own, so a
// caller groups several operations into one change as it needs.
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
    // Appends a Files row to the book at place ordIdx; the files table (acrtblFiles) must be open.
    StoredFile AppendFile(std::int32_t abookId, const QString& path, std::int32_t ordIdx);
    // A new book with the start settings (volume 100, tempo, rate 1, pitch 0, nothing played, no
    // current file); returns its AbookID.
    std::int32_t AddAbookWithDefaults(const QString& name);

private:
    TdmMain& m_dm;
};

} // namespace velmora
