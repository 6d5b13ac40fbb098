/*
 * Library writes and reads the library database through the data module it was given. Each setter
 * fills the named parameters of one of the module's queries and runs it, with RunForBook as the
 * common path for queries keyed by AbookID. The readers and the row-adding methods open a table or
 * the files query, work on it, and close it again through a CloseGuard, so no method leaves a
 * table or query open between calls. A parameter value set on a shared query stays bound until it
 * is set again, so each method sets every parameter its query uses. Only AppendFiles wraps its
 * writes in a transaction of its own.
 */
#include "store/library.h"

#include "store/dmmain.h"

namespace velmora {

namespace {

// Binds AbookID and runs the query at once, so a caller with further parameters must set them
// before calling this; setting them afterwards would come after the statement has already run.
void RunForBook(Query& query, std::int32_t abookId) {
    query.setParam(QStringLiteral("AbookID"), abookId);
    query.execSQL();
}

} // namespace

// Both values are set on every call, because the query keeps the last values it was given; a stale
// AbookID would write the position into another book's row.
void Library::StoreBookPos(std::int32_t abookId, std::int64_t posMs) {
    m_dm.acrqUpdateBookPos.setParam(QStringLiteral("AbookID"), abookId);
    m_dm.acrqUpdateBookPos.setParam(QStringLiteral("Pos"), posMs);
    m_dm.acrqUpdateBookPos.execSQL();
}

void Library::StoreCurrentFile(std::int32_t abookId, std::int32_t fileId) {
    m_dm.acrqUpdateCurFileOfBook.setParam(QStringLiteral("AbookID"), abookId);
    m_dm.acrqUpdateCurFileOfBook.setParam(QStringLiteral("FileID"), fileId);
    m_dm.acrqUpdateCurFileOfBook.execSQL();
}

void Library::ResetBookFile(std::int32_t abookId) {
    RunForBook(m_dm.acrqResetBookFile, abookId);
}

void Library::ResetAbook(std::int32_t abookId) {
    RunForBook(m_dm.acrqResetAbook, abookId);
}

void Library::ClearFileList(std::int32_t abookId) {
    RunForBook(m_dm.acrqClearFileListOfBook, abookId);
}

// The reset runs before the clearing as two separate statements, so a failure in the second leaves
// the reset in place unless the caller holds a transaction.
void Library::ResetAndEmptyAbook(std::int32_t abookId) {
    ResetAbook(abookId);
    ClearFileList(abookId);
}

void Library::AssignUntitledFilesTo(std::int32_t abookId) {
    RunForBook(m_dm.acrqAssignFilesToAbook, abookId);
}

void Library::SetLastAbook(std::int32_t abookId) {
    RunForBook(m_dm.acrqUpdateLastAbook, abookId);
}

// The query's own parameter is set before RunForBook, which binds and runs in one step;
// StoreTempo, StorePitch and StorePlaybackRate keep the same order.
void Library::StoreVolume(std::int32_t abookId, std::int32_t volume) {
    m_dm.acrqUpdateVolumeOfBook.setParam(QStringLiteral("Volume"), volume);
    RunForBook(m_dm.acrqUpdateVolumeOfBook, abookId);
}

void Library::StoreTempo(std::int32_t abookId, double tempo) {
    m_dm.acrqUpdateTempoOfBook.setParam(QStringLiteral("TempoScaling"), tempo);
    RunForBook(m_dm.acrqUpdateTempoOfBook, abookId);
}

void Library::StorePitch(std::int32_t abookId, double semitones) {
    m_dm.acrqUpdatePitchOfBook.setParam(QStringLiteral("PitchShifting"), semitones);
    RunForBook(m_dm.acrqUpdatePitchOfBook, abookId);
}

void Library::StorePlaybackRate(std::int32_t abookId, double rate) {
    m_dm.acrqUpdatePlaybackRateOfBook.setParam(QStringLiteral("PlaybackRate"), rate);
    RunForBook(m_dm.acrqUpdatePlaybackRateOfBook, abookId);
}

void Library::DeleteFile(std::int32_t fileId) {
    m_dm.acrqDeleteFile.setParam(QStringLiteral("FileID"), fileId);
    m_dm.acrqDeleteFile.execSQL();
}

void Library::StoreFileOrdIdx(std::int32_t fileId, std::int32_t ordIdx) {
    m_dm.acrqUpdateFileOrdIdx.setParam(QStringLiteral("OrdIdx"), ordIdx);
    m_dm.acrqUpdateFileOrdIdx.setParam(QStringLiteral("FileID"), fileId);
    m_dm.acrqUpdateFileOrdIdx.execSQL();
}

QVector<StoredFile> Library::AppendFiles(std::int32_t abookId, const QStringList& paths,
                                         std::int32_t firstOrdIdx) {
    QVector<StoredFile> stored;
    // An empty list returns before the transaction and the table are opened, so nothing is
    // written.
    if (paths.isEmpty()) {
        return stored;
    }
    stored.reserve(paths.size());
    // A failure half-way leaves no gap in the book's numbering.
    Transaction batch(m_dm.acrdbMain);
    Table& files = m_dm.acrtblFiles;
    CloseGuard guard(files);
    files.open();
    // Places count up from firstOrdIdx: with firstOrdIdx 5 and three paths, the rows get 5, 6 and
    // 7.
    std::int32_t ordIdx = firstOrdIdx;
    for (const QString& path : paths) {
        files.append();
        files.setField(QStringLiteral("FilePath"), path);
        files.setField(QStringLiteral("FileAbookID"), abookId);
        files.setField(QStringLiteral("FileOrdIdx"), ordIdx++);
        files.post();
        StoredFile row;
        // The fields are read back from the row just posted, so FileID is the value the table
        // assigned on insert.
        row.FileID = files.field(QStringLiteral("FileID")).asInt32();
        row.FilePath = files.field(QStringLiteral("FilePath")).asString();
        row.FileOrdIdx = files.field(QStringLiteral("FileOrdIdx")).asInt32();
        stored.append(std::move(row));
    }
    // Commit comes only after the last row is posted; an exception from any post leaves the method
    // before this point, so no row of the batch is committed.
    batch.commit();
    return stored;
}

std::int32_t Library::AddAbookWithDefaults(const QString& name) {
    Table& books = m_dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    books.append();
    books.setField(QStringLiteral("AbookName"), name);
    books.setField(QStringLiteral("AbookVolume"), 100);
    books.setField(QStringLiteral("AbookPlaybackRate"), 1.0);
    books.setField(QStringLiteral("AbookTempoScaling"), 1.0);
    books.setField(QStringLiteral("AbookPitchShifting"), 0.0);
    books.setField(QStringLiteral("AbookTimePlayed"), 0);
    // A null file and position mark a book with no current file, which ReadAbook returns as an
    // empty AbookFileID.
    books.setField(QStringLiteral("AbookFileID"), nullptr);
    books.setField(QStringLiteral("AbookPos"), nullptr);
    books.post();
    // The id is read after post, from the new row, as the table assigned it.
    return books.field(QStringLiteral("AbookID")).asInt32();
}

std::optional<StoredAbook> Library::ReadAbook(std::int32_t abookId) {
    Table& books = m_dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    if (!books.locate(QStringLiteral("AbookID"), abookId)) {
        return std::nullopt;
    }
    StoredAbook row;
    row.AbookName = books.field(QStringLiteral("AbookName")).asString();
    row.AbookVolume = books.field(QStringLiteral("AbookVolume")).asInt32();
    row.AbookPlaybackRate = books.field(QStringLiteral("AbookPlaybackRate")).asDouble();
    row.AbookTempoScaling = books.field(QStringLiteral("AbookTempoScaling")).asDouble();
    row.AbookPitchShifting = books.field(QStringLiteral("AbookPitchShifting")).asDouble();
    const SqlValue file = books.field(QStringLiteral("AbookFileID"));
    // The position is read only when there is a current file; otherwise AbookFileID stays empty
    // and AbookPos keeps its default of 0.
    if (!file.isNull()) {
        row.AbookFileID = file.asInt32();
        row.AbookPos = books.field(QStringLiteral("AbookPos")).asInt64();
    }
    return row;
}

std::optional<QString> Library::AbookName(std::int32_t abookId) {
    Table& books = m_dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    if (!books.locate(QStringLiteral("AbookID"), abookId)) {
        return std::nullopt;
    }
    return books.field(QStringLiteral("AbookName")).asString();
}

bool Library::RenameAbook(std::int32_t abookId, const QString& name) {
    Table& books = m_dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    if (!books.locate(QStringLiteral("AbookID"), abookId)) {
        return false;
    }
    books.edit();
    books.setField(QStringLiteral("AbookName"), name);
    books.post();
    return true;
}

std::optional<std::int32_t> Library::CopyUntitledAbook(const QString& name) {
    Table& books = m_dm.acrtblAbooks;
    CloseGuard guard(books);
    books.open();
    if (!books.locate(QStringLiteral("AbookID"), UntitledAbookID)) {
        return std::nullopt;
    }
    // Every value is read into a local SqlValue before append, because append moves off the
    // located untitled row and the new row is filled from these locals.
    const SqlValue volume = books.field(QStringLiteral("AbookVolume"));
    const SqlValue rate = books.field(QStringLiteral("AbookPlaybackRate"));
    const SqlValue tempo = books.field(QStringLiteral("AbookTempoScaling"));
    const SqlValue pitch = books.field(QStringLiteral("AbookPitchShifting"));
    const SqlValue fileId = books.field(QStringLiteral("AbookFileID"));
    // Without a current file, the stored position is not carried over; the new book gets a default
    // SqlValue in its place.
    const SqlValue pos = fileId.isNull() ? SqlValue() : books.field(QStringLiteral("AbookPos"));
    const SqlValue timePlayed = books.field(QStringLiteral("AbookTimePlayed"));

    books.append();
    books.setField(QStringLiteral("AbookName"), name);
    books.setField(QStringLiteral("AbookVolume"), volume);
    books.setField(QStringLiteral("AbookPlaybackRate"), rate);
    books.setField(QStringLiteral("AbookTempoScaling"), tempo);
    books.setField(QStringLiteral("AbookPitchShifting"), pitch);
    books.setField(QStringLiteral("AbookTimePlayed"), timePlayed);
    books.setField(QStringLiteral("AbookFileID"), fileId);
    books.setField(QStringLiteral("AbookPos"), pos);
    books.post();
    return books.field(QStringLiteral("AbookID")).asInt32();
}

QString Library::FilePathOf(std::int32_t fileId) {
    Table& files = m_dm.acrtblFiles;
    CloseGuard guard(files);
    files.open();
    // A missing row gives an empty path rather than an error.
    if (!files.locate(QStringLiteral("FileID"), fileId)) {
        return QString();
    }
    return files.field(QStringLiteral("FilePath")).asString();
}

void Library::ReadFilesOfBook(std::int32_t abookId, const std::function<void(StoredFile&&)>& each, int first,
                              int count) {
    Query& query = m_dm.acrqFilesOfBook;
    CloseGuard guard(query);
    query.setParam(QStringLiteral("AbookID"), abookId);
    query.open();
    // The rows before the first are stepped over unread.
    for (int skipped = 0; skipped < first && !query.eof(); ++skipped) {
        query.next();
    }
    // Returns with nothing handed when first lies past the last row or count is 0. A negative
    // count never equals handed, so in that case the loop reads to the end.
    if (query.eof() || count == 0) {
        return;
    }
    // A book may hold tens of thousands of files, read at every start: the columns are found once.
    const int id = query.fieldIndex(QStringLiteral("FileID"));
    const int path = query.fieldIndex(QStringLiteral("FilePath"));
    const int ordIdx = query.fieldIndex(QStringLiteral("FileOrdIdx"));
    // handed counts the files passed to each. With first 2 and count 3 on a book of ten files, the
    // files at list positions 2, 3 and 4 are handed, then the loop breaks.
    for (int handed = 0; !query.eof(); query.next()) {
        StoredFile file;
        file.FileID = query.int32At(id);
        file.FilePath = query.textAt(path);
        file.FileOrdIdx = query.int32At(ordIdx);
        each(std::move(file));
        if (++handed == count) {
            break;
        }
    }
}

void Library::Checkpoint() {
    // SQLite's TRUNCATE mode copies the committed log frames into the database file and then
    // truncates the -wal file to zero length.
    m_dm.acrdbMain.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace velmora
