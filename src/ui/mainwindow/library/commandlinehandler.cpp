/*
 * Carries out the findings of a command line on the main window. Imports go through RunImport,
 * which stores their arguments in the transport state's pending import. It runs them at once only
 * when the transport's DeferOrRun returns true; otherwise they wait there. Second-launch requests
 * check the playback state or BeginDeferredCommand first and are dropped while a stream starts.
 * Hand-over copies named by launches are collected in m_copies. ReleaseCopies removes each one no
 * pending import still names, and the destructor removes all that remain.
 */
#include "ui/mainwindow/library/commandlinehandler.h"

#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "platform/singleinstance.h"
#include "playback/uplayback.h"
#include "playlists/abook.h"
#include "store/database.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/library/librarycommands.h"
#include "ui/mainwindow/library/playnewfiles.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>
#include <exception>

namespace velmora {

CommandLineHandler::CommandLineHandler(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

CommandLineHandler::~CommandLineHandler() {
    // Every copy still held is removed, even one a pending import still names.
    for (const QString& copy : std::as_const(m_copies)) {
        RemoveHandOverCopy(copy);
    }
}

void CommandLineHandler::KeepCopyUntilImported(const QString& copy) {
    // A copy named twice is kept once, so it is removed once.
    if (!m_copies.contains(copy)) {
        m_copies.append(copy);
    }
}

void CommandLineHandler::ReleaseCopies() {
    const PendingActions& pending = m_state.Pending;
    // removeIf deletes each released copy's file and drops it from m_copies in the same pass.
    m_copies.removeIf([&pending](const QString& copy) {
        // An import waiting for the stream to fade out reads it then.
        if (pending.ImportRequested && pending.ImportFileName == copy) {
            return false;
        }
        RemoveHandOverCopy(copy);
        return true;
    });
}

void CommandLineHandler::RunImport(const QString& fileName, const QString& baseFolder,
                                   const QString& abookName, std::int32_t target) {
    // All four arguments are stored before DeferOrRun, so a deferred run finds them in Pending.
    m_state.Pending.ImportFileName = fileName;
    m_state.Pending.ImportBaseFolder = baseFolder;
    m_state.Pending.ImportAbookName = abookName;
    m_state.Pending.ImportTargetAbookID = target;
    // True runs the import now through the deferred-action runner; false leaves it waiting in
    // Pending.
    if (m_fm.transport().DeferOrRun(PendingAction::Import)) {
        m_fm.deferred().Run(PendingAction::Import);
    }
}

void CommandLineHandler::ImportNewAbook(const QString& fileName, const QString& abookName) {
    // An empty base folder and target -1, the value FindAbookByName gives when no book has the
    // name.
    RunImport(fileName, QString(), abookName, -1);
}

void CommandLineHandler::MakeCurrent(std::int32_t abookId) {
    Transport& transport = m_fm.transport();
    CurrentBook& books = m_fm.books();
    // The controls and the now-playing display are cleared before LoadAbook switches CurAbookID,
    // and both lists are filled after it.
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();
    books.LoadAbook(abookId);
    books.FillBookList();
    books.FillFileList();
    Library(*dmMain).SetLastAbook(abookId);
    // LoadAbook sets the book's stored volume, so a muted state is applied again afterwards.
    if (Mute) {
        m_fm.volume().SetMuteState(true);
    }
}

bool CommandLineHandler::ImportAtStartup(const QString& fileName, const QString& baseFolder) {
    // A playlist that cannot be read or names nothing usable is skipped quietly at the start.
    try {
        const QString name = ReadAbookHeader(fileName);
        const std::int32_t existing = dmMain->FindAbookByName(name);
        // No library book has that name, so the playlist becomes a new book.
        if (existing == -1) {
            RunImport(fileName, baseFolder, name, -1);
            return true;
        }
        // The library's own book wins over the playlist; the playlist is not read further.
        if (existing != m_state.Player.CurAbookID) {
            MakeCurrent(existing);
        }
        if (StartPlaybackAfterImporting) {
            m_fm.action(QStringLiteral("actPlayPause"))->trigger();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CommandLineHandler::ImportFromSecondLaunch(const QString& fileName, const QString& baseFolder) {
    // While a stream starts, the import is not read and true ends the command line.
    if (PlaybackState == psStarting) {
        return true; // the whole hand-over is dropped
    }
    try {
        const QString name = ReadAbookHeader(fileName);
        std::int32_t target = dmMain->FindAbookByName(name);
        if (target != -1) {
            // Yes keeps target, the existing book to be replaced; No makes it -1, a new book;
            // Cancel or OK ends the command line untouched.
            switch (ShowMessageBox(AbookExistsQuestion(name), MsgCaption::Confirmation, MsgType::Confirmation,
                                   MsgButtons::YesNoCancel)) {
            case MsgResult::Yes:
                break; // that book is replaced
            case MsgResult::No:
                target = -1; // another book of the same name
                break;
            case MsgResult::Cancel:
            case MsgResult::OK:
                return true;
            }
        }
        // The box may have been open while the stream began starting.
        if (!m_fm.transport().BeginDeferredCommand(true)) {
            return true;
        }
        RunImport(fileName, baseFolder, name, target);
        return true;
    } catch (const std::exception& failure) {
        // Unlike at startup, a failure is reported before false is returned.
        ReportUnhandled(&m_fm, failure);
        return false;
    }
}

void CommandLineHandler::AppendFiles(const QStringList& files) {
    // The current entry count is the place the first appended file takes; the whole list is then
    // read back from the library.
    const auto existing = static_cast<std::int32_t>(m_fm.fileListModel()->nodes().size());
    Library(*dmMain).AppendFiles(m_state.Player.CurAbookID, files, existing);
    m_fm.books().FillFileList();
}

void CommandLineHandler::PlayFilesAtStartup(const QStringList& files) {
    // Nothing plays yet: the files become a book at once (a library book named after their folder, or
    // the emptied untitled book) and start.
    m_state.PendingFiles = files;
    // PendingFiles must be set first; PlayPendingFiles takes the paths from there.
    m_fm.library().playFiles().PlayPendingFiles();
}

void CommandLineHandler::PlayFilesFromSecondLaunch(const QStringList& files) {
    Transport& transport = m_fm.transport();
    // A false result means a stream is starting, and the paths are dropped without a message.
    if (!transport.BeginDeferredCommand(true)) {
        return; // starting: the paths are dropped
    }
    m_state.PendingFiles = files;
    // True plays the files now; otherwise they stay in PendingFiles until the fade-out ends.
    if (transport.DeferOrRun(PendingAction::PlayFiles)) {
        m_fm.library().playFiles().PlayPendingFiles();
    }
}

void CommandLineHandler::CreateNew() {
    m_fm.library().actCreateNewExecute();
}

void CommandLineHandler::RestoreWindow() {
    m_fm.chrome().RestoreFromTray();
}

} // namespace velmora
