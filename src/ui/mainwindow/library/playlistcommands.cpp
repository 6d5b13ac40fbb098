#include "ui/mainwindow/library/playlistcommands.h"

#include "ui/kit/unhandled.h"

#include "common/error.h"
#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "playlists/abook.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/filedialogs.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/commandlinehandler.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>

namespace velmora {

namespace {

void ShowError(const QString& text) {
    ShowMessageBox(text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
}

} // namespace

PlaylistCommands::PlaylistCommands(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {
    fm.Bind(QStringLiteral("actExportAbook"), this, &PlaylistCommands::actExportAbookExecute);
    fm.Bind(QStringLiteral("actImportAbook"), this, &PlaylistCommands::actImportAbookExecute);
    // Off until LoadAbook makes a library book current; it follows the current book from then on.
    fm.EnableAction(QStringLiteral("actExportAbook"), false);
    fm.deferred().Register(PendingAction::Import, [this] { ImportAbook(); });
}

void PlaylistCommands::actExportAbookExecute() {
    const std::int32_t id = m_state.Player.CurAbookID;
    if (id == UntitledAbookID) {
        return; // the untitled list has no name to write
    }
    FileDialog sdExportAbook(FileDialog::Mode::Save);
    sdExportAbook.Title = QLatin1String(kAbookExportTitle);
    sdExportAbook.Filter = QLatin1String(kAbookFilter);
    sdExportAbook.DefaultExt = QLatin1String(kAbookDefaultExt);
    sdExportAbook.OverwritePrompt = true;
    if (!sdExportAbook.Execute(&m_fm)) {
        return;
    }
    // Read after the dialog: its event loop may have let the book be renamed or another become current.
    const std::int32_t current = m_state.Player.CurAbookID;
    const std::optional<QString> name = Library(*dmMain).AbookName(current);
    if (current == UntitledAbookID || !name) {
        return;
    }
    QStringList paths;
    for (const TFileNodeData& node : m_fm.fileListModel()->nodes()) {
        paths << node.FilePath;
    }
    // A failure to write reaches the command's Error box; the old file, if any, is left whole.
    WriteAbookPlaylist(sdExportAbook.FileName, *name, paths);
}

void PlaylistCommands::actImportAbookExecute() {
    if (PlaybackState == psStarting) {
        return; // not even the dialog
    }
    FileDialog odImportAbook(FileDialog::Mode::Open);
    odImportAbook.Title = QLatin1String(kAbookImportTitle);
    odImportAbook.Filter = QLatin1String(kAbookFilter);
    odImportAbook.DefaultExt = QLatin1String(kAbookDefaultExt);
    if (!odImportAbook.Execute(&m_fm)) {
        return;
    }
    try {
        const QString fileName = odImportAbook.FileName;
        const QString name = ReadAbookHeader(fileName);
        std::int32_t target = dmMain->FindAbookByName(name);
        if (target != -1) {
            const MsgResult answer = ShowMessageBox(AbookExistsQuestion(name), MsgCaption::Confirmation,
                                                    MsgType::Confirmation, MsgButtons::YesNoCancel);
            if (answer == MsgResult::Cancel) {
                return;
            }
            if (answer == MsgResult::No) {
                target = -1; // a second book of the same name
            }
        }
        Transport& transport = m_fm.transport();
        // The boxes ran an event loop: a stream that began starting meanwhile drops the command, as any
        // command given while starting is. Playing, the time so far and the place are stored now.
        if (!transport.BeginDeferredCommand(true)) {
            return;
        }
        // Set only now, so that a cancelled import leaves an import still waiting for its fade alone.
        m_state.Pending.ImportFileName = fileName;
        m_state.Pending.ImportBaseFolder = QString();
        m_state.Pending.ImportAbookName = name;
        m_state.Pending.ImportTargetAbookID = target;
        if (transport.DeferOrRun(PendingAction::Import)) {
            m_fm.deferred().Run(PendingAction::Import);
        }
    } catch (const std::exception& failure) {
        ShowError(FailureText(failure));
    }
}

void PlaylistCommands::ImportAbook() {
    Transport& transport = m_fm.transport();
    CurrentBook& books = m_fm.books();
    const PendingActions& pending = m_state.Pending;
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();

    // The playlist is read before the library changes, so that the book and the rows read are stored
    // as one change: a database failure half-way leaves neither a new book without its files nor a
    // replaced book emptied for nothing.
    const AbookFileList list = LoadAbookFileList(pending.ImportFileName, pending.ImportBaseFolder);
    // A copy that a launch made of a playlist from a pipe has served once read.
    m_fm.commandLine().ReleaseCopies();
    std::int32_t target = pending.ImportTargetAbookID;
    {
        Transaction batch(dmMain->acrdbMain);
        Library library(*dmMain);
        // The book to replace may have been deleted while the import waited for the fade: its files
        // would belong to no book, so the playlist becomes a new book instead.
        if (target != -1 && !library.ReadAbook(target)) {
            target = -1;
        }
        if (target == -1) {
            target = library.AddAbookWithDefaults(pending.ImportAbookName);
        } else {
            library.ResetAndEmptyAbook(target);
        }
        library.AppendFiles(target, list.filePaths, 0);
        batch.commit();
    }
    if (!list.error.isEmpty()) {
        // The book still becomes current, with the entries read before the failure.
        ShowError(list.error);
    }

    books.LoadAbook(target);
    books.FillBookList();
    books.FillFileList();
    Library(*dmMain).SetLastAbook(target);
    if (Mute) {
        // Loading set the book's volume on the track bar: muted stays muted.
        m_fm.volume().SetMuteState(true);
    }
    if (StartPlaybackAfterImporting) {
        m_fm.action(QStringLiteral("actPlayPause"))->trigger();
    }
}

} // namespace velmora
