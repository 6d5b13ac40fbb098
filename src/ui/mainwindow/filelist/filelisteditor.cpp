/*
 * Runs the file list's commands for the current book and the shared steps that the drag-and-drop
 * and ordering code reuse. Commands that remove entries turn the selection, or a scan of the list,
 * into sorted row places. RemoveEntries then deletes those records and renumbers the rest in one
 * transaction. ReplaceFileListNodes then swaps in the new nodes, restoring the selection, the
 * current row and the scroll position by FileID. Removing or clearing the playing file resets the
 * book's file and sets the player's CurFileID to -1.
 */
#include "ui/mainwindow/filelist/filelisteditor.h"

#include "common/audiofiles.h"
#include "common/commonfuncs.h"
#include "common/messagebox.h"
#include "common/paths.h"
#include "common/transportstate.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/filedialogs.h"
#include "ui/mainwindow/filelist/filelistdragdrop.h"
#include "ui/mainwindow/filelist/filelistorder.h"
#include "ui/mainwindow/mainwindow.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QTreeView>
#include <vector>

namespace velmora {

namespace {

// The default extension for each filter of the two open-file dialogs, by filter index (from 1).
const char* const FilterDefaultExt[] = {"mp3", "mp3", "ogg", "m4b", "wav", "mp3"};

} // namespace

// Stores the paths as new file rows of the book, starting at the place firstOrdIdx, and turns each
// stored record the library returns into a list node, in the order they come back. Other rows keep
// their places, so a caller inserting mid-list must renumber afterwards.
QVector<TFileNodeData> StoreNewFileRows(std::int32_t abookId, const QStringList& paths,
                                        std::int32_t firstOrdIdx) {
    QVector<TFileNodeData> nodes;
    nodes.reserve(paths.size());
    for (StoredFile& stored : Library(*dmMain).AppendFiles(abookId, paths, firstOrdIdx)) {
        nodes.append(FileNodeOf(std::move(stored)));
    }
    return nodes;
}

// --- The open-file dialogs ------------------------------------------------------------------------

QString AudioFilesFilter() {
    return QStringLiteral("All Supported Formats|*.mp3;*.ogg;*.aac;*.mp4;*.m4a;*.m4b;*.wav"
                          "|MP3 Audio (*.mp3)|*.mp3"
                          "|Ogg Vorbis (*.ogg)|*.ogg"
                          "|Advanced Audio Coding (*.aac;*.mp4;*.m4a;*.m4b)|*.aac;*.mp4;*.m4a;*.m4b"
                          "|Waveform Audio (*.wav)|*.wav"
                          "|All Files (*.*)|*.*");
}

// The index counts from 1 over the six filters of AudioFilesFilter. For example, index 4 (the AAC
// filter) picks FilterDefaultExt[3], "m4b". An index outside 1 to 6 leaves the previous DefaultExt
// in place.
void odAddFileTypeChange(FileDialog& Sender) {
    const int index = Sender.FilterIndex;
    if (index >= 1 && index <= static_cast<int>(std::size(FilterDefaultExt))) {
        Sender.DefaultExt = QLatin1String(FilterDefaultExt[index - 1]);
    }
}

void SetupAudioOpenDialog(FileDialog& dialog, const QString& title) {
    dialog.DialogMode = FileDialog::Mode::Open;
    dialog.Title = title;
    dialog.Filter = AudioFilesFilter();
    dialog.FilterIndex = 1;
    // "mp3" is FilterDefaultExt[0], so the dialog's first state agrees with what
    // odAddFileTypeChange would pick for filter 1.
    dialog.DefaultExt = QStringLiteral("mp3");
    dialog.MultiSelect = true;
    dialog.OnTypeChange = &odAddFileTypeChange;
}

// --- Shared steps of the list ---------------------------------------------------------------------

void AppendFilesToList(TfmMain& fm, const QStringList& paths) {
    // With nothing to add, no rows are stored and the repaint is never suspended.
    if (paths.isEmpty()) {
        return;
    }
    FileListModel* model = fm.fileListModel();
    // The current count is the first place, so the new entries follow every existing one; with 10
    // entries they start at place 10.
    QVector<TFileNodeData> added = StoreNewFileRows(fm.state().Player.CurAbookID, paths,
                                                    static_cast<std::int32_t>(model->nodes().size()));
    // Repaints are held off only while the model takes the nodes, not during the store calls
    // above.
    SuspendFileListRepaint suspend(fm);
    model->appendNodes(std::move(added));
}

void StoreFileOrder(QVector<TFileNodeData>& nodes) {
    // The store rewrites only the rows whose place changed: a sort of a long book or a drop near its
    // end touches a few rows, not every one.
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(nodes.size()));
    // The ids go in list order, so each file's place is its index. For ids 7, 3, 9, file 3 gets
    // place 1.
    for (const TFileNodeData& node : std::as_const(nodes)) {
        ids.push_back(node.FileID);
    }
    dmMain->RenumberFiles(ids);
    // The in-memory FileOrdIdx values are set to match only after the store call, so the nodes
    // describe what was stored.
    for (qsizetype place = 0; place < nodes.size(); ++place) {
        nodes[place].FileOrdIdx = static_cast<std::int32_t>(place);
    }
}

void RenumberFileList(TfmMain& fm) {
    // Only the records' FileOrdIdx change, nothing the list shows, so they are put right in place once
    // the rows are stored.
    StoreFileOrder(fm.fileListModel()->nodes());
}

void ResetIfCurrentFile(TfmMain& fm, std::int32_t FileID) {
    PlayerState& player = fm.state().Player;
    // Any file other than the current one leaves the book and the player untouched.
    if (FileID != player.CurFileID) {
        return;
    }
    Library(*dmMain).ResetBookFile(player.CurAbookID);
    player.CurFileID = -1;
    fm.fileListModel()->refresh();
}

// Records the view's earlier update state, so an inner guard never turns repaints back on while an
// outer one holds them off.
SuspendFileListRepaint::SuspendFileListRepaint(TfmMain& fm)
    : m_view(fm.vstFileList), m_wasEnabled(fm.vstFileList->updatesEnabled()) {
    m_view->setUpdatesEnabled(false);
}

SuspendFileListRepaint::~SuspendFileListRepaint() {
    m_view->setUpdatesEnabled(m_wasEnabled);
}

// Row numbers change with the new nodes, so the selection and the current row are remembered by
// FileID. For example, if selected files 5 and 6 land at rows 2 and 3, one range 2..3 is selected
// again.
void ReplaceFileListNodes(TfmMain& fm, QVector<TFileNodeData> nodes) {
    QTreeView* view = fm.vstFileList;
    FileListModel* model = fm.fileListModel();
    QItemSelectionModel* selection = view->selectionModel();
    SuspendFileListRepaint suspend(fm);

    QSet<std::int32_t> selected;
    for (const QModelIndex& index : selection->selectedRows()) {
        selected.insert(model->nodes().at(index.row()).FileID);
    }
    const QModelIndex current = selection->currentIndex();
    // With no current row, -1 is used, which no stored FileID matches here, so no current row is
    // set afterwards.
    const std::int32_t currentId = current.isValid() ? model->nodes().at(current.row()).FileID : -1;
    // Restored after the swap, so the view stays where the user was looking instead of jumping.
    const int scroll = view->verticalScrollBar()->value();

    model->setNodes(std::move(nodes));

    // The selection goes back as ranges of neighbouring rows: one range for a selected block.
    QItemSelection restored;
    const QVector<TFileNodeData>& shown = model->nodes();
    int newCurrent = -1;
    for (int row = 0; row < shown.size(); ++row) {
        if (shown.at(row).FileID == currentId) {
            newCurrent = row;
        }
        if (!selected.contains(shown.at(row).FileID)) {
            continue;
        }
        int last = row;
        // The outer loop skips past the rows of this block, so the current row inside it must be
        // found here.
        while (last + 1 < shown.size() && selected.contains(shown.at(last + 1).FileID)) {
            ++last;
            if (shown.at(last).FileID == currentId) {
                newCurrent = last;
            }
        }
        restored.select(model->index(row), model->index(last));
        row = last;
    }
    if (newCurrent >= 0) {
        // NoUpdate moves only the current index, leaving the selection to the single select call
        // below.
        selection->setCurrentIndex(model->index(newCurrent), QItemSelectionModel::NoUpdate);
    }
    if (!restored.isEmpty()) {
        // Rows selects each whole row, all columns, as the list's own selection does.
        selection->select(restored, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    view->verticalScrollBar()->setValue(scroll);
}

// --- The commands ---------------------------------------------------------------------------------

FileListEditor::FileListEditor(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {
    // Each command is tied to its action by the action's name.
    m_fm.Bind(QStringLiteral("actAddFile"), this, &FileListEditor::actAddFileExecute);
    m_fm.Bind(QStringLiteral("actAddDirectory"), this, &FileListEditor::actAddDirectoryExecute);
    m_fm.Bind(QStringLiteral("actRemoveSelected"), this, &FileListEditor::actRemoveSelectedExecute);
    m_fm.Bind(QStringLiteral("actRemoveUnselected"), this, &FileListEditor::actRemoveUnselectedExecute);
    m_fm.Bind(QStringLiteral("actClearFileList"), this, &FileListEditor::actClearFileListExecute);
    m_fm.Bind(QStringLiteral("actRemoveMissingFiles"), this, &FileListEditor::actRemoveMissingFilesExecute);
    m_fm.Bind(QStringLiteral("actRemoveDuplicateEntries"), this,
              &FileListEditor::actRemoveDuplicateEntriesExecute);
    m_fm.Bind(QStringLiteral("actPhysicallyDeleteFiles"), this,
              &FileListEditor::actPhysicallyDeleteFilesExecute);
    m_fm.Bind(QStringLiteral("actSelectAll"), this, &FileListEditor::actSelectAllExecute);
    m_fm.Bind(QStringLiteral("actSelectNone"), this, &FileListEditor::actSelectNoneExecute);
    m_fm.Bind(QStringLiteral("actInvertSelection"), this, &FileListEditor::actInvertSelectionExecute);

    // The drag-and-drop helper sets the list's drag settings and starts filtering its viewport's
    // drag events here.
    m_dragDrop = std::make_unique<FileListDragDrop>(fm);
    m_order = std::make_unique<FileListOrder>(fm);
}

FileListEditor::~FileListEditor() = default;

void FileListEditor::actAddFileExecute() {
    FileDialog odAddFile;
    SetupAudioOpenDialog(odAddFile, QStringLiteral("Select files to add to current audiobook"));
    // A cancelled dialog adds nothing.
    if (!odAddFile.Execute(&m_fm)) {
        return;
    }
    // Whatever the dialog returns is added: "All Files (*.*)" lets any file through on purpose.
    AppendFilesToList(m_fm, odAddFile.Files);
}

void FileListEditor::actAddDirectoryExecute() {
    FolderDialog ssddAddDirectory;
    ssddAddDirectory.Title = QStringLiteral("Select directory to scan for supported file formats");
    if (!ssddAddDirectory.Execute(&m_fm)) {
        return;
    }
    // A folder with no supported files gives an empty list, which AppendFilesToList ignores.
    AppendFilesToList(m_fm, FindSupportedFiles(ssddAddDirectory.Directory));
}

QVector<int> FileListEditor::SelectedPlaces() const {
    QVector<int> places;
    for (const QModelIndex& index : m_fm.vstFileList->selectionModel()->selectedRows()) {
        places.append(index.row());
    }
    // Sorted ascending: RemoveEntries walks from the back, and the merge walks in
    // actRemoveUnselectedExecute and MoveSelection expect rising places.
    std::sort(places.begin(), places.end());
    return places;
}

// The places must be distinct, ascending and within the list. Records are deleted and the rest
// renumbered in one transaction, and the view gets the remaining entries afterwards.
void FileListEditor::RemoveEntries(const QVector<int>& places, bool deleteFiles) {
    if (places.isEmpty()) {
        return;
    }
    FileListModel* model = m_fm.fileListModel();
    const QVector<TFileNodeData>& nodes = model->nodes();
    // Flags by place, so the remaining entries keep their original order whatever order they are
    // deleted in.
    QVector<bool> removed(nodes.size(), false);
    bool currentGone = false;
    QVector<TFileNodeData> remaining;
    {
        SuspendFileListRepaint suspend(m_fm);
        Transaction batch(dmMain->acrdbMain);
        // From the last to the first, as the entries are taken out of the list.
        for (auto it = places.crbegin(); it != places.crend(); ++it) {
            const TFileNodeData& node = nodes.at(*it);
            // The book's file is reset only once, on the first entry whose FileID is the current
            // one.
            if (node.FileID == m_state.Player.CurFileID && !currentGone) {
                Library(*dmMain).ResetBookFile(m_state.Player.CurAbookID);
                currentGone = true;
            }
            if (deleteFiles) {
                // Permanently, not to a bin; a file that cannot go (in use, read-only, gone) stays and
                // its entry is removed all the same.
                RemoveExistingFile(node.FilePath);
            }
            Library(*dmMain).DeleteFile(node.FileID);
            removed[*it] = true;
        }
        // Exact because the places are distinct rows: 10 entries with 3 removed reserve 7.
        remaining.reserve(nodes.size() - places.size());
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (!removed.at(i)) {
                remaining.append(nodes.at(i));
            }
        }
        StoreFileOrder(remaining);
        batch.commit();
    }
    // The player forgets its file only after the transaction's scope has ended.
    if (currentGone) {
        m_state.Player.CurFileID = -1;
    }
    ReplaceFileListNodes(m_fm, std::move(remaining));
}

void FileListEditor::actRemoveSelectedExecute() {
    RemoveEntries(SelectedPlaces(), false);
}

void FileListEditor::actRemoveUnselectedExecute() {
    const QVector<int> selected = SelectedPlaces();
    QVector<int> unselected;
    const int count = static_cast<int>(m_fm.fileListModel()->nodes().size());
    qsizetype next = 0;
    // Walks both sorted lists together. With 5 entries and places 1 and 3 selected, places 0, 2
    // and 4 are removed.
    for (int place = 0; place < count; ++place) {
        if (next < selected.size() && selected.at(next) == place) {
            ++next;
        } else {
            unselected.append(place);
        }
    }
    RemoveEntries(unselected, false);
}

void FileListEditor::actClearFileListExecute() {
    {
        Transaction batch(dmMain->acrdbMain);
        Library library(*dmMain);
        // Without a current file there is no book file to reset.
        if (m_state.Player.CurFileID != -1) {
            library.ResetBookFile(m_state.Player.CurAbookID);
        }
        library.ClearFileList(m_state.Player.CurAbookID);
        batch.commit();
    }
    m_state.Player.CurFileID = -1;
    // The model is emptied directly, since nothing is left whose selection could be kept.
    m_fm.fileListModel()->clear();
}

void FileListEditor::actRemoveMissingFilesExecute() {
    QVector<int> missing;
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    for (int place = 0; place < nodes.size(); ++place) {
        // A folder, or a link to nothing, is no file to play.
        if (!IsExistingFile(nodes.at(place).FilePath)) {
            missing.append(place);
        }
    }
    RemoveEntries(missing, false);
}

void FileListEditor::actRemoveDuplicateEntriesExecute() {
    // Paths are compared exactly, as this file system names files: "A.mp3" and "a.mp3" are two
    // files here. The first entry of every group stays.
    QVector<int> duplicates;
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    QSet<QString> seen;
    seen.reserve(nodes.size());
    // For paths A, B, A, A, places 2 and 3 go and places 0 and 1 stay.
    for (int place = 0; place < nodes.size(); ++place) {
        const QString& path = nodes.at(place).FilePath;
        if (seen.contains(path)) {
            duplicates.append(place);
        } else {
            seen.insert(path);
        }
    }
    RemoveEntries(duplicates, false);
}

void FileListEditor::actPhysicallyDeleteFilesExecute() {
    const QVector<int> selected = SelectedPlaces();
    // With nothing selected, no question is asked.
    if (selected.isEmpty()) {
        return;
    }
    if (ShowMessageBox(
            QStringLiteral(
                "Are you sure you want to physically delete all the selected files from the disk?"),
            MsgCaption::Confirmation, MsgType::Confirmation, MsgButtons::YesNo) != MsgResult::Yes) {
        return;
    }
    RemoveEntries(selected, true);
}

void FileListEditor::actSelectAllExecute() {
    // On an empty list there is nothing to select.
    if (m_fm.fileListModel()->rowCount() > 0) {
        m_fm.vstFileList->selectAll();
    }
}

void FileListEditor::actSelectNoneExecute() {
    m_fm.vstFileList->selectionModel()->clearSelection();
}

void FileListEditor::actInvertSelectionExecute() {
    FileListModel* model = m_fm.fileListModel();
    const int count = model->rowCount();
    if (count == 0) {
        return;
    }
    const QItemSelection all(model->index(0), model->index(count - 1));
    // Toggle flips every row. With rows 0 and 2 of 4 selected, rows 1 and 3 end up selected.
    m_fm.vstFileList->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

} // namespace velmora
