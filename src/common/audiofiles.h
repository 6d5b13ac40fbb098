#pragma once

#include "common/commonfuncs.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Which files the player takes, and the name a book made of files gets from their paths.
namespace velmora {

// The file types the player takes, by extension (with the dot, lower case).
inline const QStringList& SupportedExtensions() {
    static const QStringList extensions{
        QStringLiteral(".mp3"), QStringLiteral(".ogg"), QStringLiteral(".aac"), QStringLiteral(".mp4"),
        QStringLiteral(".m4a"), QStringLiteral(".m4b"), QStringLiteral(".wav")};
    return extensions;
}

// Whether name has one of the supported extensions. Only the name is looked at: the text from the last
// "." after the last "/", ignoring the case of A to Z only. "Part1.MP3" passes, "Part1.mp3.bak" and a
// file named "mp3" do not.
bool IsSupportedFile(const QString& name);

// The FindFiles callback of every folder scan (Add Directory, drops, command lines, Play Directory):
// appends Folder + the found name to List when the name is supported. Never stops the scan.
bool AddSupportedFile(const QString& Folder, const FindData& FindData, std::int32_t UserData,
                      QStringList& List);

// The supported files of folder and its subfolders, in FindFiles order (mask "*.*", recursive).
QStringList FindSupportedFiles(const QString& folder);

// The name a book made of a list of files gets, from its first and its last file only: none gives no
// name; one gives the name of its own folder; more give the name of the deepest folder the first and
// the last share. Files directly in "/", or sharing nothing below it, give no name either.
QString AbookNameOfFiles(qsizetype count, const QString& first, const QString& last);
QString AbookNameOfFiles(const QStringList& files);

} // namespace velmora
