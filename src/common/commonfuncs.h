#pragma once

#include "common/preferences.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>

// Free helpers shared by several parts of the program. None keeps state or shows a message.
namespace velmora {

// The entry FindFiles hands to its callback (the find record of a folder listing).
struct FindData {
    QString name;   // the entry's file name, without folder
    QFileInfo info; // attributes, size and times
};

// Return false to end the whole search. Folder ends with "/".
using FindFilesCallback = bool (*)(const QString& folder, const FindData& findData, std::int32_t userData,
                                   QStringList& list);

void FindFiles(const QString& dir, const QString& mask, bool recursive, FindFilesCallback callback,
               std::int32_t userData, QStringList& list);
QString FormatSeconds(std::int64_t seconds);
bool IsWindows64();
QString ShutDownActionWord(TShutDownAction action);
bool EnableShutdownPrivilege(bool enable);
void RunAndWait(const QString& fileName, const QStringList& parameters);
std::int32_t DownVolumePeriodMinutes(int index);
QString ExtractLastDirName(const QString& path);
QString ExtractCommonDir(const QString& path1, const QString& path2);
bool FindPellmoorPath(QString& path);

} // namespace velmora
