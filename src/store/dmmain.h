#pragma once

#include "store/database.h"
#include "store/query.h"
#include "store/table.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// The data module: the one connection to the library database, its three tables and its nineteen named
// queries, and the lookups that the player, the library management and the statistics ask most often.
// Every other part of the program reaches the database through the global dmMain.
namespace velmora {

inline constexpr std::int32_t UntitledAbookID = 1;
// The format version this program writes and expects.
inline constexpr std::int32_t CurrentDbVersion = 2;

class TdmMain {
public:
    // Creation sets the database's file name from GetDatabasePath (which writes the empty library on
    // first use); the connection is made later by OpenLibraryDatabase.
    TdmMain();
    ~TdmMain() = default;
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // Declared first, so that it outlives the tables and queries that work on it.
    Database acrdbMain;

    Table acrtblGlobalParams{acrdbMain, QStringLiteral("acrtblGlobalParams"), QStringLiteral("GlobalParams")};
    Table acrtblAbooks{acrdbMain, QStringLiteral("acrtblAbooks"), QStringLiteral("Abooks")};
    Table acrtblFiles{acrdbMain, QStringLiteral("acrtblFiles"), QStringLiteral("Files")};

    Query acrqFilesOfBook;
    Query acrqAbookList;
    Query acrqUpdateFileOrdIdx;
    Query acrqDeleteFile;
    Query acrqClearFileListOfBook;
    Query acrqAssignFilesToAbook;
    Query acrqUpdateVolumeOfBook;
    Query acrqUpdatePlaybackRateOfBook;
    Query acrqResetAbook;
    Query acrqGetFileNOfBook;
    Query acrqUpdateLastAbook;
    Query acrqIncBookTimePlayed;
    Query acrqUpdateBookPos;
    Query acrqUpdateCurFileOfBook;
    Query acrqResetBookFile;
    Query acrqGetTimePlayedOfBook;
    Query acrqUpdateDBFromV1ToV2;
    Query acrqUpdateTempoOfBook;
    Query acrqUpdatePitchOfBook;

    // The named queries in the order above.
    std::vector<Query*> queries();

    // The lookups. A missing row gives the sentinel; an engine error passes to the caller as
    // velmora::Error, with the table or query already closed.
    bool GetFileNOfBook(std::int32_t AbookID, std::int32_t Idx, std::int32_t& FileID, QString& FilePath);
    void IncBookTimePlayed(std::int32_t AbookID, std::int64_t Addition);
    std::int32_t GetFileOrdIdx(std::int32_t FileID);
    std::int64_t GetTimePlayedOfBook(std::int32_t AbookID);
    std::int64_t GetTotalTimePlayed();
    void DeleteAbookRecord(std::int32_t AbookID);
    QString GetAbookName(std::int32_t AbookID);
    std::int32_t FindAbookByName(const QString& Name);

    // Gives the places 0, 1, 2, ... to the files FileIDs names, in that order (a book's whole list after
    // a change of it), writing only the rows whose FileOrdIdx changes, in one transaction. Returns the
    // number of rows written.
    int RenumberFiles(const std::vector<std::int32_t>& FileIDs);

    // The failure to write the empty library at creation when no box could be shown then (start-up
    // creates the module first); empty when there was none or it has been shown. Taking it clears it.
    QString TakePendingCreationError();

private:
    void DataModuleCreate();
    void ReportCreationError(const QString& message);

    QString m_pendingCreationError;
};

// Created first at start-up, before the main window.
extern std::unique_ptr<TdmMain> dmMain;

} // namespace velmora
