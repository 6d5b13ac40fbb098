#include "store/dmmain.h"

#include "common/error.h"
#include "common/messagebox.h"
#include "common/paths.h"
#include "store/statement.h"

#include <limits>
#include <utility>

namespace velmora {

std::unique_ptr<TdmMain> dmMain;

namespace {

// The name the database component carries until creation gives it the real path.
const QString DesignDatabaseFileName = QStringLiteral("Velmora.dat");

const QString TotalTimePlayedParam = QStringLiteral("total_time_played");

// The v1 -> v2 upgrade in SQLite's dialect. SQLite cannot make an existing column NOT NULL, so the
// book table is rebuilt in its version-2 form (the same definition the empty library has) and the
// rows are copied over with tempo 1 and pitch 0, the old playback speed going to the playback rate.
// The AUTOINCREMENT counter is carried over, so a deleted book's identifier is never handed out again.
// Query::Kind::Script runs it all in one transaction.
const QStringList UpgradeV1ToV2Script = {
    "CREATE TABLE Abooks_v2 (",
    "    AbookID            INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,",
    "    AbookName          VARCHAR(1000) NOT NULL,",
    "    AbookVolume        SMALLINT NOT NULL,",
    "    AbookPlaybackRate  DOUBLE NOT NULL,",
    "    AbookFileID        INTEGER CONSTRAINT FK_AbookFileID REFERENCES Files (FileID),",
    "    AbookPos           BIGINT,",
    "    AbookTimePlayed    BIGINT NOT NULL,",
    "    AbookTempoScaling  DOUBLE NOT NULL,",
    "    AbookPitchShifting DOUBLE NOT NULL",
    ");",
    "INSERT INTO Abooks_v2 (AbookID, AbookName, AbookVolume, AbookPlaybackRate, AbookFileID, AbookPos,",
    "                       AbookTimePlayed, AbookTempoScaling, AbookPitchShifting)",
    "SELECT AbookID, AbookName, AbookVolume, AbookPlaybackSpeed, AbookFileID, AbookPos, AbookTimePlayed, 1, "
    "0",
    "FROM Abooks;",
    "UPDATE sqlite_sequence",
    "SET seq = MAX(seq, COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'Abooks'), 0))",
    "WHERE name = 'Abooks_v2';",
    "DROP TABLE Abooks;",
    "ALTER TABLE Abooks_v2 RENAME TO Abooks;",
    "CREATE INDEX Idx_AbookName ON Abooks (AbookName);",
    "",
    "UPDATE GlobalParams SET GlobalParamValue = '2' WHERE GlobalParamName == 'db_version';",
};

} // namespace

TdmMain::TdmMain()
    : acrqFilesOfBook(acrdbMain, QStringLiteral("acrqFilesOfBook"),
                      {"SELECT FileID, FilePath, FileOrdIdx", "FROM Files", "WHERE FileAbookID = :AbookID",
                       "ORDER BY FileOrdIdx"}),
      acrqAbookList(
          acrdbMain, QStringLiteral("acrqAbookList"),
          {"SELECT AbookID, AbookName", "FROM Abooks", "WHERE AbookID > 1", "ORDER BY AbookName, AbookID"}),
      acrqUpdateFileOrdIdx(acrdbMain, QStringLiteral("acrqUpdateFileOrdIdx"),
                           {"UPDATE Files", "SET FileOrdIdx = :OrdIdx", "WHERE FileID = :FileID"}),
      acrqDeleteFile(acrdbMain, QStringLiteral("acrqDeleteFile"),
                     {"DELETE FROM Files WHERE FileID = :FileID"}),
      acrqClearFileListOfBook(acrdbMain, QStringLiteral("acrqClearFileListOfBook"),
                              {"DELETE FROM Files WHERE FileAbookID = :AbookID"}),
      acrqAssignFilesToAbook(acrdbMain, QStringLiteral("acrqAssignFilesToAbook"),
                             {"UPDATE Files", "SET FileAbookID = :AbookID", "WHERE FileAbookID = 1"}),
      acrqUpdateVolumeOfBook(acrdbMain, QStringLiteral("acrqUpdateVolumeOfBook"),
                             {"UPDATE Abooks", "SET AbookVolume = :Volume", "WHERE AbookID = :AbookID"}),
      acrqUpdatePlaybackRateOfBook(
          acrdbMain, QStringLiteral("acrqUpdatePlaybackRateOfBook"),
          {"UPDATE Abooks", "SET AbookPlaybackRate = :PlaybackRate", "WHERE AbookID = :AbookID"}),
      acrqResetAbook(
          acrdbMain, QStringLiteral("acrqResetAbook"),
          {"UPDATE Abooks",
           "SET AbookVolume = 100, AbookTempoScaling = 1, AbookPitchShifting = 0, AbookPlaybackRate= 1, "
           "AbookFileID = NULL, AbookPos = NULL, AbookTimePlayed = 0",
           "WHERE AbookID = :AbookID"}),
      acrqGetFileNOfBook(
          acrdbMain, QStringLiteral("acrqGetFileNOfBook"),
          {"SELECT FileID, FilePath", "FROM Files", "WHERE FileAbookID = :AbookID AND FileOrdIdx = :Idx"}),
      acrqUpdateLastAbook(
          acrdbMain, QStringLiteral("acrqUpdateLastAbook"),
          {"UPDATE GlobalParams", "SET GlobalParamValue = :AbookID", "WHERE GlobalParamName = 'last_abook'"}),
      acrqIncBookTimePlayed(acrdbMain, QStringLiteral("acrqIncBookTimePlayed"),
                            {"UPDATE Abooks", "SET AbookTimePlayed = AbookTimePlayed  + :Addition",
                             "WHERE AbookID = :AbookID"}),
      acrqUpdateBookPos(acrdbMain, QStringLiteral("acrqUpdateBookPos"),
                        {"UPDATE Abooks", "SET AbookPos = :Pos", "WHERE AbookID = :AbookID"}),
      acrqUpdateCurFileOfBook(acrdbMain, QStringLiteral("acrqUpdateCurFileOfBook"),
                              {"UPDATE Abooks", "SET AbookFileID = :FileID", "WHERE AbookID = :AbookID"}),
      acrqResetBookFile(
          acrdbMain, QStringLiteral("acrqResetBookFile"),
          {"UPDATE Abooks", "SET AbookFileID = NULL, AbookPos = NULL", "WHERE AbookID = :AbookID"}),
      acrqGetTimePlayedOfBook(acrdbMain, QStringLiteral("acrqGetTimePlayedOfBook"),
                              {"SELECT AbookTimePlayed", "FROM Abooks", "WHERE AbookID = :AbookID"}),
      acrqUpdateDBFromV1ToV2(acrdbMain, QStringLiteral("acrqUpdateDBFromV1ToV2"), UpgradeV1ToV2Script,
                             Query::Kind::Script),
      acrqUpdateTempoOfBook(
          acrdbMain, QStringLiteral("acrqUpdateTempoOfBook"),
          {"UPDATE Abooks", "SET AbookTempoScaling = :TempoScaling", "WHERE AbookID = :AbookID"}),
      acrqUpdatePitchOfBook(
          acrdbMain, QStringLiteral("acrqUpdatePitchOfBook"),
          {"UPDATE Abooks", "SET AbookPitchShifting = :PitchShifting", "WHERE AbookID = :AbookID"}) {
    acrdbMain.setFileName(DesignDatabaseFileName);
    DataModuleCreate();
}

void TdmMain::DataModuleCreate() {
    try {
        acrdbMain.setFileName(GetDatabasePath());
    } catch (const FileCreationError& e) {
        // The module keeps the per-user path, so that every later message names the file that could
        // not be written rather than a "Velmora.dat" in whatever folder is current.
        acrdbMain.setFileName(e.path());
        ReportCreationError(e.message());
    } catch (const Error& e) {
        ReportCreationError(e.message());
    }
}

void TdmMain::ReportCreationError(const QString& message) {
    // Reported like any failure nobody handles. Start-up creates the module before anything can draw
    // a box: the message then waits for OpenLibraryDatabase, which shows it first of all.
    if (GetMessageBoxes() != nullptr) {
        ShowMessageBox(message, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
    } else {
        m_pendingCreationError = message;
    }
}

QString TdmMain::TakePendingCreationError() {
    return std::exchange(m_pendingCreationError, QString());
}

int TdmMain::RenumberFiles(const std::vector<std::int32_t>& FileIDs) {
    if (FileIDs.empty()) {
        return 0;
    }
    // One statement for the whole list: the identifiers travel as one JSON array, each row is found by
    // its key, and only the rows whose place changed are written (and their index entries moved).
    QByteArray ids;
    ids.reserve(static_cast<qsizetype>(FileIDs.size()) * 8);
    ids += '[';
    for (std::size_t i = 0; i < FileIDs.size(); ++i) {
        if (i != 0) {
            ids += ',';
        }
        ids += QByteArray::number(FileIDs[i]);
    }
    ids += ']';
    Transaction batch(acrdbMain);
    sqlite3_stmt* statement =
        acrdbMain.statement("UPDATE Files SET FileOrdIdx = ids.key FROM json_each(?1) AS ids "
                            "WHERE Files.FileID = ids.value AND Files.FileOrdIdx IS NOT ids.key");
    int changed = 0;
    {
        detail::StatementUse use(statement);
        detail::Bind(acrdbMain, statement, 1, SqlValue(QString::fromLatin1(ids)));
        detail::Step(acrdbMain, statement);
        changed = sqlite3_changes(acrdbMain.handle());
    }
    batch.commit();
    return changed;
}

std::vector<Query*> TdmMain::queries() {
    return {&acrqFilesOfBook,         &acrqAbookList,
            &acrqUpdateFileOrdIdx,    &acrqDeleteFile,
            &acrqClearFileListOfBook, &acrqAssignFilesToAbook,
            &acrqUpdateVolumeOfBook,  &acrqUpdatePlaybackRateOfBook,
            &acrqResetAbook,          &acrqGetFileNOfBook,
            &acrqUpdateLastAbook,     &acrqIncBookTimePlayed,
            &acrqUpdateBookPos,       &acrqUpdateCurFileOfBook,
            &acrqResetBookFile,       &acrqGetTimePlayedOfBook,
            &acrqUpdateDBFromV1ToV2,  &acrqUpdateTempoOfBook,
            &acrqUpdatePitchOfBook};
}

bool TdmMain::GetFileNOfBook(std::int32_t AbookID, std::int32_t Idx, std::int32_t& FileID,
                             QString& FilePath) {
    CloseGuard guard(acrqGetFileNOfBook);
    acrqGetFileNOfBook.setParam(QStringLiteral("AbookID"), AbookID);
    acrqGetFileNOfBook.setParam(QStringLiteral("Idx"), Idx);
    acrqGetFileNOfBook.open();
    if (acrqGetFileNOfBook.eof()) {
        return false;
    }
    const std::int32_t fileId = acrqGetFileNOfBook.field(QStringLiteral("FileID")).asInt32();
    const QString filePath = acrqGetFileNOfBook.field(QStringLiteral("FilePath")).asString();
    FileID = fileId;
    FilePath = filePath;
    return true;
}

void TdmMain::IncBookTimePlayed(std::int32_t AbookID, std::int64_t Addition) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t lowest = Addition < 0 ? min - Addition : min;
    const std::int64_t highest = Addition > 0 ? max - Addition : max;

    // acrqIncBookTimePlayed's addition, except that a sum beyond 64 bits is refused: SQLite would store
    // it as a floating-point number, and the book's time would be garbled from then on. It raises like
    // the total's overflow below, and the total is then left alone too.
    {
        static thread_local StatementSlot addToBook(
            "UPDATE Abooks SET AbookTimePlayed = AbookTimePlayed + ?1 WHERE AbookID = ?2 "
            "AND NOT (typeof(AbookTimePlayed) = 'integer' AND AbookTimePlayed NOT BETWEEN ?3 AND ?4)");
        sqlite3_stmt* statement = addToBook.get(acrdbMain);
        detail::StatementUse use(statement);
        detail::Bind(acrdbMain, statement, 1, SqlValue(Addition));
        detail::Bind(acrdbMain, statement, 2, SqlValue(AbookID));
        detail::Bind(acrdbMain, statement, 3, SqlValue(lowest));
        detail::Bind(acrdbMain, statement, 4, SqlValue(highest));
        detail::Step(acrdbMain, statement);
    }
    if (sqlite3_changes(acrdbMain.handle()) == 0) {
        // No such book (nothing to do, as before), or one whose time cannot take the addition.
        CloseGuard guard(acrqGetTimePlayedOfBook);
        acrqGetTimePlayedOfBook.setParam(QStringLiteral("AbookID"), AbookID);
        acrqGetTimePlayedOfBook.open();
        if (!acrqGetTimePlayedOfBook.eof()) {
            throw Error(QStringLiteral("Integer overflow adding %1 to the time played %2 of the book %3")
                            .arg(Addition)
                            .arg(acrqGetTimePlayedOfBook.field(QStringLiteral("AbookTimePlayed")).asInt64())
                            .arg(AbookID));
        }
    }

    // The overall total is a separate step: when it fails, the book's own time stays counted.
    // This runs on every tick while playing, so the usual case is one prepared UPDATE: it adds to a
    // total held as the plain decimal text of a 64-bit number when the sum fits. Anything else (no row,
    // text that is not such a number, an overflow) changes no row and takes the table road below, which
    // creates the row or raises the conversion or overflow error.
    {
        static thread_local StatementSlot addToTotal(
            "UPDATE GlobalParams SET GlobalParamValue = CAST(CAST(GlobalParamValue AS INTEGER) + ?1 AS TEXT) "
            "WHERE GlobalParamName = 'total_time_played' "
            "AND GlobalParamValue = CAST(CAST(GlobalParamValue AS INTEGER) AS TEXT) "
            "AND CAST(GlobalParamValue AS INTEGER) BETWEEN ?2 AND ?3");
        sqlite3_stmt* statement = addToTotal.get(acrdbMain);
        detail::StatementUse use(statement);
        detail::Bind(acrdbMain, statement, 1, SqlValue(Addition));
        detail::Bind(acrdbMain, statement, 2, SqlValue(lowest));
        detail::Bind(acrdbMain, statement, 3, SqlValue(highest));
        detail::Step(acrdbMain, statement);
        if (sqlite3_changes(acrdbMain.handle()) > 0) {
            return;
        }
    }

    CloseGuard guard(acrtblGlobalParams);
    acrtblGlobalParams.open();
    if (acrtblGlobalParams.locate(QStringLiteral("GlobalParamName"), TotalTimePlayedParam)) {
        const std::int64_t total = acrtblGlobalParams.field(QStringLiteral("GlobalParamValue")).asInt64();
        if (total < lowest || total > highest) {
            throw Error(QStringLiteral("Integer overflow adding %1 to the total time played %2")
                            .arg(Addition)
                            .arg(total));
        }
        const std::int64_t sum = total + Addition;
        acrtblGlobalParams.edit();
        acrtblGlobalParams.setField(QStringLiteral("GlobalParamValue"), QString::number(sum));
        acrtblGlobalParams.post();
    } else {
        // A lost total starts again from zero; this tick's time is not added to it.
        acrtblGlobalParams.append();
        acrtblGlobalParams.setField(QStringLiteral("GlobalParamName"), TotalTimePlayedParam);
        acrtblGlobalParams.setField(QStringLiteral("GlobalParamValue"), QStringLiteral("0"));
        acrtblGlobalParams.post();
    }
}

std::int32_t TdmMain::GetFileOrdIdx(std::int32_t FileID) {
    if (FileID == -1) {
        return -1;
    }
    CloseGuard guard(acrtblFiles);
    acrtblFiles.open();
    if (!acrtblFiles.locate(QStringLiteral("FileID"), FileID)) {
        return -1;
    }
    return acrtblFiles.field(QStringLiteral("FileOrdIdx")).asInt32();
}

std::int64_t TdmMain::GetTimePlayedOfBook(std::int32_t AbookID) {
    CloseGuard guard(acrqGetTimePlayedOfBook);
    acrqGetTimePlayedOfBook.setParam(QStringLiteral("AbookID"), AbookID);
    acrqGetTimePlayedOfBook.open();
    if (acrqGetTimePlayedOfBook.eof()) {
        return 0;
    }
    return acrqGetTimePlayedOfBook.field(QStringLiteral("AbookTimePlayed")).asInt64();
}

std::int64_t TdmMain::GetTotalTimePlayed() {
    CloseGuard guard(acrtblGlobalParams);
    acrtblGlobalParams.open();
    if (!acrtblGlobalParams.locate(QStringLiteral("GlobalParamName"), TotalTimePlayedParam)) {
        return 0;
    }
    return acrtblGlobalParams.field(QStringLiteral("GlobalParamValue")).asInt64();
}

void TdmMain::DeleteAbookRecord(std::int32_t AbookID) {
    CloseGuard guard(acrtblAbooks);
    acrtblAbooks.open();
    if (acrtblAbooks.locate(QStringLiteral("AbookID"), AbookID)) {
        acrtblAbooks.deleteRecord();
    }
}

QString TdmMain::GetAbookName(std::int32_t AbookID) {
    // The untitled book's stored name "<Untitled>" is the list caption, not a title.
    const QString untitled = QStringLiteral("Untitled");
    if (AbookID == UntitledAbookID) {
        return untitled;
    }
    CloseGuard guard(acrtblAbooks);
    acrtblAbooks.open();
    if (!acrtblAbooks.locate(QStringLiteral("AbookID"), AbookID)) {
        return untitled;
    }
    return acrtblAbooks.field(QStringLiteral("AbookName")).asString();
}

std::int32_t TdmMain::FindAbookByName(const QString& Name) {
    CloseGuard guard(acrtblAbooks);
    acrtblAbooks.open();
    if (!acrtblAbooks.locate(QStringLiteral("AbookName"), Name)) {
        return -1;
    }
    return acrtblAbooks.field(QStringLiteral("AbookID")).asInt32();
}

} // namespace velmora
