#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// Reading a command line: the arguments of a start or of a second launch, and the folder that launch was
// made from, go in; what the window has to do comes out. Nothing here touches the window or the library,
// so the same reading serves the start-up and the hand-over from a second launch.
namespace velmora {

// Called for each import argument ("-I=" or "/i=" and a playlist) with the playlist's full path. Returns
// true when the import took the command line: reading ends there and files collected before it are
// dropped. Returns false when the import failed; the next argument follows.
using CommandLineImport = std::function<bool(const QString& importFileName)>;

struct CommandLineResult {
    enum class Action {
        NoArguments, // the launch had no argument at all
        Imported,    // an import argument took the command line
        AppendFiles, // files with the append switch: add them to the current book, play nothing
        PlayFiles,   // files without the append switch: a book of their own, played
        CreateNew,   // nothing usable and no append switch: the untitled book, reset
        Nothing,     // only the append switch, or nothing usable with it
    };
    Action action = Action::NoArguments;
    QStringList files;   // full paths in argument order, duplicates kept (AppendFiles, PlayFiles)
    bool append = false; // the append switch appeared anywhere in the command line
};

// arguments: without the program's own path. currentFolder: the launching process's current folder;
// every relative path of this command line, list files and their lines included, resolves against it.
// A list file ("@" and its path) is read and then deleted, also when none of its lines is usable; one
// that cannot be read is left alone.
CommandLineResult ReadCommandLine(const QStringList& arguments, const QString& currentFolder,
                                  const CommandLineImport& import);

// The name of the library book that files played from a command line get: the last folder name of the
// deepest folder the first and the last file share. Empty when the preference is off, or when they share
// no folder below "/"; the files then go into the reset untitled book.
QString BookNameForFiles(const QStringList& files, bool autoCreateLibRecord);

// One row of the "Files" table to add.
struct FileRowToAdd {
    QString path;
    int ordIdx = 0;
    bool operator==(const FileRowToAdd&) const = default;
};

// The rows for files added behind existingCount entries of a book (append mode), or for a new book
// (existingCount 0): numbered on from existingCount, in order.
QVector<FileRowToAdd> NumberFileRows(const QStringList& files, int existingCount);

// The first-run search: the first of these folders holding both "Tolvenbury.ogg" and "Tolvenbury.abook",
// or an empty string. Candidates: currentFolder, the executable's folder, and the documents folder +
// "My Audiobooks", each + "Ardwen - Tolvenbury Address". An empty base folder is skipped.
QString FindSampleFolder(const QString& currentFolder, const QString& executableFolder,
                         const QString& documentsFolder);

inline constexpr const char* SampleFolderName = "Ardwen - Tolvenbury Address";
inline constexpr const char* SampleAudioFileName = "Tolvenbury.ogg";
inline constexpr const char* SamplePlaylistFileName = "Tolvenbury.abook";

} // namespace velmora
