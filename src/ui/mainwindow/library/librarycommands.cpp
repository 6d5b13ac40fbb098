#include "ui/mainwindow/library/librarycommands.h"

#include "common/audiofiles.h"
#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skininputdialog.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/library/playnewfiles.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>
#include <QTreeView>

namespace velmora {

LibraryCommands::LibraryCommands(TfmMain& fm)
    : m_fm(fm), m_state(fm.state()), m_playFiles(std::make_unique<PlayNewFiles>(fm)) {
    fm.Bind(QStringLiteral("actAddEditAbook"), this, &LibraryCommands::actAddEditAbookExecute);
    fm.Bind(QStringLiteral("actPlaySelectedAbook"), this, &LibraryCommands::actPlaySelectedAbookExecute);
    fm.Bind(QStringLiteral("actCreateNew"), this, &LibraryCommands::actCreateNewExecute);
    fm.Bind(QStringLiteral("actDeleteSelectedAbook"), this, &LibraryCommands::actDeleteSelectedAbookExecute);
    connect(fm.vstBookList, &QTreeView::doubleClicked, this, [this] { vstBookListDblClick(); });
    fm.deferred().Register(PendingAction::SwitchAbook, [this] { SwitchToAbook(); });
    fm.deferred().Register(PendingAction::CreateNew, [this] { ResetUntitledAbook(); });
    fm.deferred().Register(PendingAction::DeleteAbook, [this] { DeleteAbook(); });
}

LibraryCommands::~LibraryCommands() = default;

bool LibraryCommands::FocusedAbook(std::int32_t& AbookID) const {
    const QModelIndex focused = m_fm.vstBookList->currentIndex();
    const QVector<TAbookNodeData>& nodes = m_fm.bookListModel()->nodes();
    if (!focused.isValid() || focused.row() >= nodes.size()) {
        return false;
    }
    AbookID = nodes.at(focused.row()).AbookID;
    return true;
}

bool LibraryCommands::AskName(const QString& caption, const QString& prompt, const QString& preset,
                              QString& name) const {
    const SkinInputDialog sidMain(&m_fm);
    for (;;) {
        const InputQueryResult answer = sidMain.InputQuery(caption, prompt, preset);
        if (!answer.confirmed) {
            return false;
        }
        if (!answer.text.isEmpty()) {
            name = answer.text;
            return true;
        }
        // A book needs a name: ask again, from the same starting text.
    }
}

void LibraryCommands::StoreLastAbookAndMute(std::int32_t AbookID) {
    Library(*dmMain).SetLastAbook(AbookID);
    if (Mute) {
        m_fm.volume().SetMuteState(true);
    }
}

void LibraryCommands::actAddEditAbookExecute() {
    if (m_state.Player.CurAbookID == UntitledAbookID) {
        AddToLibrary();
    } else {
        EditAbook();
    }
}

void LibraryCommands::AddToLibrary() {
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    const QString proposed =
        nodes.isEmpty() ? QString()
                        : AbookNameOfFiles(nodes.size(), nodes.first().FilePath, nodes.last().FilePath);
    QString name;
    if (!AskName(QStringLiteral("Add to Library"), QStringLiteral("Enter a name for the audiobook:"),
                 proposed, name)) {
        return;
    }
    // The dialog runs an event loop, and a deferred action may have made another book current meanwhile:
    // the name was meant for the untitled list, which is no longer what the user sees.
    if (m_state.Player.CurAbookID != UntitledAbookID) {
        return;
    }

    // The new book takes everything of the untitled list (settings, current file and position, time
    // played, files), and the untitled list starts afresh: one change, all or nothing.
    std::int32_t newId = 0;
    {
        Transaction batch(dmMain->acrdbMain);
        Library library(*dmMain);
        const std::optional<std::int32_t> copied = library.CopyUntitledAbook(name);
        if (!copied) {
            return;
        }
        newId = *copied;
        library.ResetAbook(UntitledAbookID);
        library.AssignUntitledFilesTo(newId);
        batch.commit();
    }

    CurrentBook& books = m_fm.books();
    books.LoadAbook(newId);
    books.FillBookList();
    books.FillFileList();
    StoreLastAbookAndMute(newId);

    // Playback goes on with the same stream, now the new book's; loading its current file switched
    // the seek controls off as if nothing played.
    if (PlaybackState != psStopped) {
        m_fm.spControls->ssTrackPos->setEnabled(true);
        for (const char* item : {"miBack", "miForward", "miSkipCommercials"}) {
            m_fm.EnableAction(QLatin1String(item), true);
        }
    }
}

void LibraryCommands::EditAbook() {
    const std::int32_t id = m_state.Player.CurAbookID;
    QString current;
    {
        // Not kept open over the dialog: what runs meanwhile (a deferred action) may need the table.
        const std::optional<QString> stored = Library(*dmMain).AbookName(id);
        if (!stored) {
            return;
        }
        current = *stored;
    }
    QString name;
    if (!AskName(QStringLiteral("Edit Audiobook"), QStringLiteral("Enter a new name for the audiobook:"),
                 current, name)) {
        return;
    }
    if (name == current) {
        return; // exactly the same, letter case included
    }
    if (!Library(*dmMain).RenameAbook(id, name)) {
        return; // deleted while the dialog was open
    }
    m_fm.books().FillBookList();
    if (m_state.Player.CurAbookID == id) {
        m_fm.books().SetTitle(name);
    }
}

void LibraryCommands::actPlaySelectedAbookExecute() {
    std::int32_t id = 0;
    if (!FocusedAbook(id) || PlaybackState == psStarting) {
        return;
    }
    // Also the current book: it fades out and plays again from where it was left.
    m_state.Pending.SwitchAbookID = id;
    Transport& transport = m_fm.transport();
    transport.BeginDeferredCommand(true);
    if (transport.DeferOrRun(PendingAction::SwitchAbook)) {
        SwitchToAbook();
    }
}

void LibraryCommands::vstBookListDblClick() {
    m_fm.action(QStringLiteral("actPlaySelectedAbook"))->trigger();
}

void LibraryCommands::actCreateNewExecute() {
    Transport& transport = m_fm.transport();
    if (!transport.BeginDeferredCommand(true)) {
        return;
    }
    if (transport.DeferOrRun(PendingAction::CreateNew)) {
        ResetUntitledAbook();
    }
}

void LibraryCommands::actDeleteSelectedAbookExecute() {
    std::int32_t id = 0;
    if (!FocusedAbook(id) || PlaybackState == psStarting) {
        return;
    }
    if (ShowMessageBox(
            QStringLiteral("Are you sure you want to delete the selected audiobook from the library?"),
            MsgCaption::Confirmation, MsgType::Confirmation, MsgButtons::YesNo) != MsgResult::Yes) {
        return;
    }
    m_state.Pending.DeleteAbookID = id;
    if (id != m_state.Player.CurAbookID) {
        // Another book goes at once; what plays goes on.
        DeleteAbook();
        return;
    }
    Transport& transport = m_fm.transport();
    if (!transport.BeginDeferredCommand(true)) {
        return; // a start began while the question was open
    }
    if (transport.DeferOrRun(PendingAction::DeleteAbook)) {
        DeleteAbook();
    }
}

void LibraryCommands::SwitchToAbook() {
    const std::int32_t id = m_state.Pending.SwitchAbookID;
    Transport& transport = m_fm.transport();
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();
    CurrentBook& books = m_fm.books();
    books.LoadAbook(id);
    books.FillFileList();
    StoreLastAbookAndMute(id);
    // From the book's saved file and position, or from its first playable file.
    m_fm.action(QStringLiteral("actPlayPause"))->trigger();
}

void LibraryCommands::ResetUntitledAbook() {
    Transport& transport = m_fm.transport();
    transport.ResetPlayerControls();
    transport.ClearNowPlaying();
    {
        Transaction batch(dmMain->acrdbMain);
        Library(*dmMain).ResetAndEmptyAbook(UntitledAbookID);
        batch.commit();
    }
    CurrentBook& books = m_fm.books();
    books.LoadAbook(UntitledAbookID);
    books.FillFileList();
    StoreLastAbookAndMute(UntitledAbookID);
}

void LibraryCommands::DeleteAbook() {
    const std::int32_t id = m_state.Pending.DeleteAbookID;
    const bool wasCurrent = id == m_state.Player.CurAbookID;
    if (wasCurrent) {
        Transport& transport = m_fm.transport();
        transport.ResetPlayerControls();
        transport.ClearNowPlaying();
    }
    {
        // The current file is forgotten before the files go, and the files before their book.
        Transaction batch(dmMain->acrdbMain);
        Library(*dmMain).ResetAndEmptyAbook(id);
        if (id != UntitledAbookID) {
            dmMain->DeleteAbookRecord(id);
        }
        batch.commit();
    }
    CurrentBook& books = m_fm.books();
    if (wasCurrent) {
        books.LoadAbook(UntitledAbookID);
        books.FillFileList();
        StoreLastAbookAndMute(UntitledAbookID);
    }
    if (id != UntitledAbookID) {
        books.FillBookList();
    }
}

} // namespace velmora
