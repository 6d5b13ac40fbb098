#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// What a command line asks of the window, once it has been read: the start's own command line and a
// second launch's hand-over act differently on the same findings, because by the time a second launch
// arrives something may be playing. Reading the arguments is not done here; each method carries out one
// finding.
class CommandLineHandler : public QObject {
    Q_OBJECT
public:
    explicit CommandLineHandler(TfmMain& fm);
    ~CommandLineHandler() override;

    // An import argument of the start: a new book from the playlist, or the library's book of that name
    // made current (and played when StartPlaybackAfterImporting is set) without reading the playlist.
    // True when the import took the command line; false after a failure, which is not reported.
    // baseFolder: where relative entries resolve, for a playlist without a folder of its own (a copy of
    // one from a pipe); empty for the playlist's own folder.
    bool ImportAtStartup(const QString& fileName, const QString& baseFolder = QString());
    // An import argument of a second launch: dropped while the stream starts, asks before replacing a
    // book of the same name, waits for the stream to fade out. True when the command line ends here
    // (imported, asked to wait, cancelled or dropped); false after a failure, which has been reported.
    bool ImportFromSecondLaunch(const QString& fileName, const QString& baseFolder = QString());
    // The playlist imported as a new library book, at once (nothing plays during the start).
    void ImportNewAbook(const QString& fileName, const QString& abookName);

    // Files added behind the current book's list; nothing starts or stops.
    void AppendFiles(const QStringList& files);
    // Files as a book of their own, played: at once at the start; from a second launch once the stream
    // has faded out, and not at all while it starts.
    void PlayFilesAtStartup(const QStringList& files);
    void PlayFilesFromSecondLaunch(const QStringList& files);
    // Nothing usable and no append switch: Create New (deferred while a stream exists).
    void CreateNew();
    // A second launch without arguments: the window back from the tray and in front.
    void RestoreWindow();

    // A private copy of a playlist that a launch read from a pipe (IsHandOverCopy), named by a command
    // line just carried out: kept while an import waits to read it, removed by the next ReleaseCopies
    // once none does, and with the window at the latest.
    void KeepCopyUntilImported(const QString& copy);
    void ReleaseCopies();

private:
    // Sets the import's arguments and carries it out now or after the fade-out.
    void RunImport(const QString& fileName, const QString& baseFolder, const QString& abookName,
                   std::int32_t target);
    // The library's book becomes current, stopped, as any switch leaves it.
    void MakeCurrent(std::int32_t abookId);

    TfmMain& m_fm;
    TransportState& m_state;
    QStringList m_copies;
};

} // namespace velmora
