#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "ui/mainwindow/library/booklists.h"

class QMimeData;
class QWidget;

class QDragMoveEvent;

namespace velmora {

class TfmMain;

// Where the pointer is over the file list during a drag.
enum class TDropMode {
    dmAbove,   // over an entry's row beside its text, upper half
    dmBelow,   // over an entry's row beside its text, lower half
    dmOnNode,  // over an entry's text or icon: no drop there
    dmNowhere, // over no entry (below the last one)
};

// Files and folders dropped onto the file list from other programs (text/uri-list of local files), and
// the list's own selected entries moved within it. Installs the drag settings on vstFileList and takes
// its drag events.
class FileListDragDrop : public QObject {
    Q_OBJECT
public:
    explicit FileListDragDrop(TfmMain& fm);
    ~FileListDragDrop() override;

    // The drop position at a point of the list's viewport, with the place of the entry under it
    // (-1 for none).
    TDropMode DropModeAt(const QPoint& viewportPos, int& targetPlace) const;

    // Whether a drop would be taken here. Source: the widget the drag started from inside the program,
    // nullptr for another program.
    bool vstFileListDragOver(const QObject* Source, TDropMode Mode, int targetPlace) const;
    // Handles a drop. Effect: what is reported back to the drag source (allowed: what it offers).
    void vstFileListDragDrop(const QObject* Source, const QMimeData* DataObject, Qt::DropActions allowed,
                             Qt::DropAction& Effect, TDropMode Mode, int targetPlace);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DropIndicator;
    // Accepts a drag that may go on, answering "copy" to another program; false when it may not.
    static bool AcceptDrag(QDragMoveEvent& drag);
    enum class Insertion { None, Before, After, AtEnd };

    // The local files and folders of a uri-list, in its order.
    static QStringList DroppedNames(const QMimeData& data);
    // Inserts the supported files among names (folders: their supported files in search order) at the
    // insertion point, renumbering the whole list, all in one transaction.
    void InsertDroppedFiles(const QStringList& names, Insertion mode, int targetPlace);
    // Moves the selected entries to the target, keeping their order, and renumbers.
    void MoveSelection(Insertion mode, int targetPlace);
    void ShowIndicator(TDropMode mode, int targetPlace);
    void HideIndicator();
    void AutoScroll();

    TfmMain& m_fm;
    DropIndicator* m_indicator = nullptr; // a child of the list's viewport
    QTimer m_scrollTimer;
    QPoint m_dragPos;
};

} // namespace velmora
