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

// The arguments of this process (argv without the program's own path) as the file system spells them:
// each by DecodeFileName, so a name that is not UTF-8 still names its file.
QStringList ArgumentsFromArgv(int argc, const char* const* argv);

// The current folder of this process, decoded the same way.
QString CurrentFolderPath();

// Marks a list file's line in a command line: a second launch reads its own list files and hands over
// their lines. No argument of a real command line can hold this character.
inline constexpr QChar ListLineMark = u'\0';

// A second launch's command line as it is handed over: each list file argument read by the launching
// process, whose current folder and descriptors ("@/dev/stdin", "@/dev/fd/63") it names, and replaced
// by its lines, marked with ListLineMark. A list file that cannot be read is left out and kept.
struct HandOverCommandLine {
    QStringList arguments;
    QStringList listFiles; // full paths of the list files that were read, for DeleteListFile
};
HandOverCommandLine ReadListFilesForHandOver(const QStringList& arguments, const QString& currentFolder);

// Removes a list file once it has been read. A name through /dev or /proc is the launching process's
// descriptor or a device, never a file of the user's: it is left alone.
void DeleteListFile(const QString& fullPath);
bool MayDeleteListFile(const QString& fullPath);

// arguments: without the program's own path. currentFolder: the launching process's current folder;
// every relative path of this command line, list files and their lines included, resolves against it.
// A list file ("@" and its path) is read and then deleted, also when none of its lines is usable; one
// that cannot be read (anything but a regular file of at most MaxSmallFileSize bytes) is left alone.
// An argument marked with ListLineMark is one line of a list file that a second launch read.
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
