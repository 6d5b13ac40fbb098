#pragma once

#include <QString>

// Start-up's connection to the library: open it, check its format version, and upgrade a version-1
// library in place after copying it to "Backup of <name>" beside it.
namespace velmora {

// The program's texts of this step (%1, %2 are the versions or the backup path).
namespace strings {
inline const QString DbUpdated =
    QStringLiteral("Database was successfully updated from the version %1 to %2.");
inline const QString DbBackupFailed =
    QStringLiteral("Couldn't backup the database into the file: %1. Please check the current user's rights.");
inline const QString DbUpdateFailed =
    QStringLiteral("Error on updating the database from the version %1 to %2. "
                   "Please contact the technical support for assistance.");
inline const QString DbVersionNotANumber =
    QStringLiteral("Couldn't open the library database %1: its format version \"%2\" is not a number.");
} // namespace strings

inline const QString BackupFilePrefix = QStringLiteral("Backup of ");

// Returns true when dmMain's database is connected and current (format 2, or without a "db_version"
// row); the table acrtblGlobalParams is then left open for start-up's next lookup. Returns false after
// showing an "Error" box and requesting the program's termination; the caller only returns then.
bool OpenLibraryDatabase();

// The backup's full path for a database file: same folder, "Backup of " + the file's own name.
QString BackupPathFor(const QString& databasePath);

} // namespace velmora
