#include "store/openlibrary.h"

#include "common/messagebox.h"
#include "store/dmmain.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace velmora {

namespace {

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A copy of the closed database file. With the connection closed SQLite has folded its log into the
// file; a log still lying there belongs to another process that has the library open, and a copy
// without it would not be a consistent database, so that counts as a failed backup.
bool CopyDatabaseFile(const QString& databasePath, const QString& backupPath) {
    const QFileInfo wal(databasePath + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0) {
        return false;
    }
    std::error_code error;
    std::filesystem::copy_file(FsPath(databasePath), FsPath(backupPath),
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// Puts the backup back in place of a database whose upgrade failed. A stale log or index beside the
// restored file would be replayed onto it by the next connection, so they go too. As in the original
// procedure the outcome is not checked: the program ends either way.
void RestoreBackup(const QString& databasePath, const QString& backupPath) {
    std::error_code error;
    std::filesystem::remove(FsPath(databasePath), error);
    std::filesystem::remove(FsPath(databasePath + QStringLiteral("-wal")), error);
    std::filesystem::remove(FsPath(databasePath + QStringLiteral("-shm")), error);
    std::filesystem::rename(FsPath(backupPath), FsPath(databasePath), error);
}

bool Fail(TdmMain& dm, const QString& text) {
    dm.acrtblGlobalParams.close();
    ShowMessageBox(text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
    RequestTermination();
    return false;
}

} // namespace

QString BackupPathFor(const QString& databasePath) {
    const QFileInfo info(databasePath);
    return info.absolutePath() + QLatin1Char('/') + BackupFilePrefix + info.fileName();
}

bool OpenLibraryDatabase() {
    TdmMain& dm = *dmMain;
    Database& db = dm.acrdbMain;
    Table& params = dm.acrtblGlobalParams;

    try {
        db.setConnected(true);
    } catch (const Error& e) {
        return Fail(dm, e.message()); // D1
    }

    std::int64_t oldVersion = 0;
    try {
        params.open();
        if (!params.locate(QStringLiteral("GlobalParamName"), QStringLiteral("db_version"))) {
            return true;
        }
        const QString text = params.field(QStringLiteral("GlobalParamValue")).asString();
        bool ok = false;
        oldVersion = text.trimmed().toLongLong(&ok);
        if (!ok) {
            // Not a version this program knows how to treat: leave the file alone rather than guess.
            const QString path = QFileInfo(db.fileName()).absoluteFilePath();
            db.setConnected(false);
            return Fail(dm, strings::DbVersionNotANumber.arg(path, text));
        }
    } catch (const Error& e) {
        db.setConnected(false);
        return Fail(dm, e.message());
    }
    if (oldVersion >= CurrentDbVersion) {
        return true;
    }

    db.setConnected(false);
    const QString databasePath = QFileInfo(db.fileName()).absoluteFilePath();
    const QString backupPath = BackupPathFor(databasePath);
    if (!CopyDatabaseFile(databasePath, backupPath)) {
        return Fail(dm, strings::DbBackupFailed.arg(backupPath)); // D2
    }

    try {
        db.setConnected(true);
        params.open();
    } catch (const Error& e) {
        db.setConnected(false);
        return Fail(dm, e.message());
    }

    try {
        dm.acrqUpdateDBFromV1ToV2.execSQL();
    } catch (const Error&) {
        db.setConnected(false); // D3
        RestoreBackup(databasePath, backupPath);
        return Fail(dm, strings::DbUpdateFailed.arg(oldVersion).arg(oldVersion + 1));
    }

    ShowMessageBox(strings::DbUpdated.arg(oldVersion).arg(CurrentDbVersion), MsgCaption::Information,
                   MsgType::Information, MsgButtons::OK);
    return true;
}

} // namespace velmora
