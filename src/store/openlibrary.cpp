#include "store/openlibrary.h"

#include "common/messagebox.h"
#include "store/dmmain.h"

#include "common/paths.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// A copy of the closed database file. With the connection closed SQLite has folded its log into the
// file; a log still lying there belongs to another process that has the library open, and a copy
// without it would not be a consistent database, so that counts as a failed backup. The copy is made
// under a temporary name and renamed to the backup's name only when complete and on disk: a full disk
// leaves no cut-off backup, and an earlier backup stays whole until the new one replaces it.
bool CopyDatabaseFile(const QString& databasePath, const QString& backupPath) {
    const QFileInfo wal(databasePath + QStringLiteral("-wal"));
    if (wal.exists() && wal.size() > 0) {
        return false;
    }
    const int source = ::open(EncodeFileName(databasePath).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    QByteArray temporary = EncodeFileName(backupPath) + ".new-XXXXXX";
    const int target = ::mkstemp(temporary.data());
    if (target < 0) {
        ::close(source);
        return false;
    }
    bool ok = ::fchmod(target, 0644) == 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t written = ::write(target, buffer + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
    }
    ok = ok && ::fsync(target) == 0;
    ok = (::close(target) == 0) && ok;
    ::close(source);
    ok = ok && ::rename(temporary.constData(), EncodeFileName(backupPath).constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
    }
    return ok;
}

// Puts the backup back in place of a database whose upgrade failed. A stale log or index beside the
// restored file would be replayed onto it by the next connection, so they go first; then the backup is
// renamed over the database, which replaces it in one step: a crash at any moment leaves either the
// old file or the backup under the library's name, never no library at all. As in the original
// procedure the outcome is not checked: the program ends either way.
void RestoreBackup(const QString& databasePath, const QString& backupPath) {
    const QByteArray database = EncodeFileName(databasePath);
    ::unlink((database + "-wal").constData());
    ::unlink((database + "-shm").constData());
    ::rename(EncodeFileName(backupPath).constData(), database.constData());
}

// The format version of a library that we may not open for writing (its folder is read-only), read
// without taking locks or touching a log; -1 when it cannot be read.
std::int64_t ReadOnlyFormatVersion(const QString& databasePath) {
    const QByteArray uri = "file:" + EncodeFileName(databasePath).toPercentEncoding("/") + "?immutable=1";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.get(),
                           "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = 'db_version'",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return -1;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, &sqlite3_finalize);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        return -1;
    }
    bool ok = false;
    const std::int64_t version =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))
            .trimmed()
            .toLongLong(&ok);
    return ok ? version : -1;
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

    // The empty library could not be written at creation, before any box could show why: that reason
    // comes first, and alone, since the connection could only meet the missing file.
    const QString creationError = dm.TakePendingCreationError();
    if (!creationError.isEmpty()) {
        return Fail(dm, creationError);
    }

    std::int64_t oldVersion = 0;
    bool upgradeOnly = false;
    try {
        db.setConnected(true);
    } catch (const DatabaseError& e) {
        // A library of an older format in a folder we may not write still gets as far as its backup,
        // whose failure (D2) tells the user what to do; any other library gets the reason (D1).
        oldVersion = e.code() == SQLITE_READONLY_DIRECTORY ? ReadOnlyFormatVersion(db.fileName()) : -1;
        if (oldVersion < 0 || oldVersion >= CurrentDbVersion) {
            return Fail(dm, e.message()); // D1
        }
        upgradeOnly = true;
    } catch (const Error& e) {
        return Fail(dm, e.message()); // D1
    }

    if (!upgradeOnly) {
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
