#pragma once

#include "common/commonfuncs.h"
#include "ui/mainwindow/library/booklists.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <memory>

class QWidget;

namespace velmora {

class FileDialog;
class TfmMain;
struct TransportState;

// The filter list shared by odAddFile and odPlayFile ("Name|patterns|..."), six filters counted from 1.
QString AudioFilesFilter();
// The default-extension rule of the two open-file dialogs: the extension that goes with the dialog's
// filter index; an index outside 1..6 leaves it as it is.
void odAddFileTypeChange(FileDialog& Sender);
// Sets up an open-file dialog as odAddFile / odPlayFile are: the filter list, several files, default
// extension "mp3", the type-change rule. Only the title differs between the two.
void SetupAudioOpenDialog(FileDialog& dialog, const QString& title);

// The shared steps of the file list, operations of the main window. They work on fm's file list model
// and on the library database (dmMain); every one runs on the user-interface thread.

// Adds the files at the end of the list and of the current book (FileOrdIdx = the place each takes), in
// one transaction, all or nothing; the list gets the new entries in one step once the rows are stored.
// No renumbering is needed afterwards. An empty list does nothing.
void AppendFilesToList(TfmMain& fm, const QStringList& paths);
// Restores the order invariant: entry n has FileOrdIdx n in its record and in its row. Only the rows
// whose place changes are written, in one transaction.
void RenumberFileList(TfmMain& fm);
// When FileID is the current file: the book forgets its current file and position and CurFileID
// becomes -1. A stream of it plays on untouched. Repaints the list (no entry is bold any more).
void ResetIfCurrentFile(TfmMain& fm, std::int32_t FileID);

// For the collaborators of the file list: the book's rows are changed in one transaction first, and
// the list takes the result in one step afterwards, so a failure leaves both as they were.

// Appends a Files row of book abookId for each path, the first at place firstOrdIdx (all or nothing),
// and returns the entries' records as read back from the rows.
QVector<TFileNodeData> StoreNewFileRows(std::int32_t abookId, const QStringList& paths,
                                        std::int32_t firstOrdIdx);
// Writes FileOrdIdx = place for every node: in every record, and in the rows whose place changes. Runs
// inside the caller's transaction.
void StoreFileOrder(QVector<TFileNodeData>& nodes);
// Shows nodes as the whole list in one step (no repaint per entry). Entries keep their selection and
// the focused entry its focus, by FileID; the view keeps its scroll position.
void ReplaceFileListNodes(TfmMain& fm, QVector<TFileNodeData> nodes);

// Suspends repainting of the file list for a scope (a batch of changes).
class SuspendFileListRepaint {
public:
    explicit SuspendFileListRepaint(TfmMain& fm);
    ~SuspendFileListRepaint();
    SuspendFileListRepaint(const SuspendFileListRepaint&) = delete;
    SuspendFileListRepaint& operator=(const SuspendFileListRepaint&) = delete;

private:
    QWidget* m_view;
    bool m_wasEnabled;
};

// The file list's editing commands: adding, removing, selecting, physically deleting (Edit menu,
// the toolbar above the list). Drag and drop and the ordering commands live in their own collaborators
// (filelistdragdrop.h, filelistorder.h), which this one owns.
class FileListDragDrop;
class FileListOrder;

class FileListEditor : public QObject {
    Q_OBJECT
public:
    explicit FileListEditor(TfmMain& fm);
    ~FileListEditor() override;

    void actAddFileExecute();
    void actAddDirectoryExecute();
    void actRemoveSelectedExecute();
    void actRemoveUnselectedExecute();
    void actClearFileListExecute();
    void actRemoveMissingFilesExecute();
    void actRemoveDuplicateEntriesExecute();
    void actPhysicallyDeleteFilesExecute();
    void actSelectAllExecute();
    void actSelectNoneExecute();
    void actInvertSelectionExecute();

    // The selected places of the list, ascending.
    QVector<int> SelectedPlaces() const;

    FileListDragDrop& dragDrop() const { return *m_dragDrop; }
    FileListOrder& order() const { return *m_order; }

private:
    // Removes the entries at the given places (ascending) as a set; physically deletes their files
    // first when asked. Renumbers afterwards when anything went.
    void RemoveEntries(const QVector<int>& places, bool deleteFiles);

    TfmMain& m_fm;
    TransportState& m_state;
    std::unique_ptr<FileListDragDrop> m_dragDrop;
    std::unique_ptr<FileListOrder> m_order;
};

} // namespace velmora
