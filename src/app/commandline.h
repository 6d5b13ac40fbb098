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

// Marks a list file's place in a command line that its launch has read (PrepareCommandLine):
// ListMark and the list's index. No argument of a real command line can hold this character.
inline constexpr QChar ListMark = u'\0';
QString ListArgument(qsizetype index);

// A command line as the launch that was given it reads it, before it knows whether it runs or hands
// over: only that process can read what its own current folder and descriptors name ("@/dev/stdin",
// "@/dev/fd/63" of a shell's "<(...)"), and only it can read a pipe. Each list file ("@" and its path)
// is read here, a pipe or a FIFO to its end (ReadGivenFile), and replaced by ListArgument. Each playlist
// to import that names a pipe, or a file only through this process's descriptors, is replaced by a
// name any process of the user can open: the file's real path, or else a private copy
// (MakeHandOverCopy). What cannot be read is left out (a playlist by an ordinary name stays, for the
// import to refuse), with a line for stderr.
struct PreparedCommandLine {
    struct List {
        QByteArray bytes;
        QString given; // the name as given, after "@"
        QString file;  // the regular file to delete once its lines have arrived; empty for none
    };
    QStringList arguments;
    QList<List> lists;
    QStringList copies;             // the private copies made for playlists
    QStringList skipped;            // one line for stderr per list file or playlist that cannot be read
    QList<QStringList> perArgument; // what each given argument became, in order

    QList<QByteArray> listBytes() const;
    // The private copies removed: for a launch whose import is over, or that never handed them over.
    void removeCopies() const;
    // The arguments that the given arguments of these indices became (those Qt left to the program).
    QStringList argumentsOf(const QList<qsizetype>& given) const;
};
PreparedCommandLine PrepareCommandLine(const QStringList& arguments, const QString& currentFolder);

// A later launch, once the running instance has answered: the regular list files it read are deleted
// only when the instance took their lines; otherwise they stay, and stderr says so. Its copies of
// playlists belong to the instance once taken; otherwise they go.
void FinishHandOver(const PreparedCommandLine& prepared, bool taken);

// Lines for stderr, in the bytes of the names they quote.
void SayOnStderr(const QStringList& lines);

// Removes a list file once its lines have arrived. A name through /dev or /proc is the launching
// process's descriptor or a device, never a file of the user's: it is left alone.
void DeleteListFile(const QString& fullPath);
bool MayDeleteListFile(const QString& fullPath);

// The full path of the playlist an import argument ("-I=" or "/i=" and a path) names; empty for any
// other argument.
QString ImportArgumentPath(const QString& argument, const QString& currentFolder);

// arguments: without the program's own path, as PrepareCommandLine left them. currentFolder: the
// launching process's current folder; every relative path of this command line, list lines included,
// resolves against it. lists: the bytes of the list files its ListArguments refer to. An "@" argument
// left in is never opened here: it would name something of this process, not of the launch's.
CommandLineResult ReadCommandLine(const QStringList& arguments, const QString& currentFolder,
                                  const CommandLineImport& import, const QList<QByteArrayView>& lists = {});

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
