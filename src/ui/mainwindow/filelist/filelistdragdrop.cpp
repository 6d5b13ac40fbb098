#include "ui/mainwindow/filelist/filelistdragdrop.h"

#include "common/audiofiles.h"
#include "common/paths.h"
#include "store/dmmain.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/mainwindow.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QSysInfo>
#include <QTreeView>
#include <QUrl>

namespace velmora {

namespace {

constexpr int IndicatorThickness = 2;
constexpr int AutoScrollMargin = 16;
constexpr int AutoScrollIntervalMs = 50;

const QString UriListFormat = QStringLiteral("text/uri-list");

} // namespace

// The line drawn where dropped entries would go, over the list's rows.
class FileListDragDrop::DropIndicator : public QWidget {
public:
    explicit DropIndicator(QWidget* viewport) : QWidget(viewport) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    void ShowAt(int y) {
        const QWidget* viewport = parentWidget();
        setGeometry(0, y - IndicatorThickness / 2, viewport->width(), IndicatorThickness);
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Text));
    }
};

FileListDragDrop::FileListDragDrop(TfmMain& fm) : m_fm(fm) {
    QTreeView* list = m_fm.vstFileList;
    // The list starts a drag of its selected entries by itself and takes drops; the drop itself is
    // ours (eventFilter), so the view's own drop handling and indicator stay unused.
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setDropIndicatorShown(false);
    list->viewport()->installEventFilter(this);

    m_indicator = new DropIndicator(list->viewport());
    m_scrollTimer.setInterval(AutoScrollIntervalMs);
    connect(&m_scrollTimer, &QTimer::timeout, this, &FileListDragDrop::AutoScroll);
}

FileListDragDrop::~FileListDragDrop() = default;

TDropMode FileListDragDrop::DropModeAt(const QPoint& viewportPos, int& targetPlace) const {
    const QTreeView* list = m_fm.vstFileList;
    const QModelIndex index = list->indexAt(viewportPos);
    if (!index.isValid()) {
        targetPlace = -1;
        return TDropMode::dmNowhere;
    }
    targetPlace = index.row();
    const QRect row = list->visualRect(index);
    // The entry's text as drawn: its font (the current file is bold), the style's margins around it.
    QFont font = list->font();
    if (const QVariant itemFont = index.data(Qt::FontRole); itemFont.isValid()) {
        font = itemFont.value<QFont>();
    }
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int textWidth = QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString());
    const QRect text(row.left(), row.top(), textWidth + 2 * margin, row.height());
    if (text.contains(viewportPos)) {
        return TDropMode::dmOnNode;
    }
    return viewportPos.y() - row.top() < row.height() / 2 ? TDropMode::dmAbove : TDropMode::dmBelow;
}

bool FileListDragDrop::vstFileListDragOver(const QObject* Source, TDropMode Mode, int targetPlace) const {
    const QTreeView* list = m_fm.vstFileList;
    const bool fromList = Source != nullptr && (Source == list || Source == list->viewport());
    // Only other programs and the list itself; no other control of ours drops here.
    if ((Source != nullptr && !fromList) || Mode == TDropMode::dmOnNode) {
        return false;
    }
    // The selection cannot go next to one of its own entries.
    if (fromList && targetPlace >= 0 && list->selectionModel()->isRowSelected(targetPlace, {})) {
        return false;
    }
    return true;
}

void FileListDragDrop::vstFileListDragDrop(const QObject* Source, const QMimeData* DataObject,
                                           Qt::DropActions allowed, Qt::DropAction& Effect, TDropMode Mode,
                                           int targetPlace) {
    Insertion mode = Insertion::None;
    switch (Mode) {
    case TDropMode::dmAbove:
        mode = Insertion::Before;
        break;
    case TDropMode::dmBelow:
        mode = Insertion::After;
        break;
    case TDropMode::dmNowhere:
        mode = Insertion::AtEnd;
        break;
    case TDropMode::dmOnNode:
        break;
    }
    if (DataObject == nullptr) {
        return;
    }
    // The dropped files themselves are never moved or deleted: another program only ever gets "copy".
    if (Source != nullptr) {
        Effect = Qt::MoveAction;
    } else {
        Effect = allowed.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    }
    if (mode != Insertion::AtEnd && (targetPlace < 0 || targetPlace >= m_fm.fileListModel()->rowCount())) {
        mode = Insertion::None;
    }

    for (const QString& format : DataObject->formats()) {
        if (format == UriListFormat) {
            InsertDroppedFiles(mode == Insertion::None ? QStringList() : DroppedNames(*DataObject), mode,
                               targetPlace);
            return;
        }
        // Our own entries are only taken from this list; another instance's are passed over.
        if (format == QLatin1String(FileListMimeType) && Source != nullptr) {
            MoveSelection(mode, targetPlace);
            return;
        }
    }
}

QStringList FileListDragDrop::DroppedNames(const QMimeData& data) {
    // The list is read as the bytes the other program sent: QUrl decodes a percent-encoded byte that is
    // not UTF-8 to U+FFFD, which names no file, while DecodeFileName keeps it as the file system has it.
    QStringList names;
    const QByteArray list = data.data(UriListFormat);
    for (QByteArray line : list.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || !line.toLower().startsWith("file:")) {
            continue;
        }
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            // "file://host/path": only this machine's files are files we can open.
            const qsizetype slash = rest.indexOf('/', 2);
            if (slash < 0) {
                continue;
            }
            const QByteArray host = rest.mid(2, slash - 2).toLower();
            if (!host.isEmpty() && host != "localhost" &&
                host != QSysInfo::machineHostName().toUtf8().toLower()) {
                continue;
            }
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/')) {
            continue;
        }
        // A query or fragment is no part of a local path; '?' and '#' in a name arrive percent-encoded.
        const qsizetype end = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
        if (end >= 0) {
            rest.truncate(end);
        }
        names.append(DecodeFileName(QByteArray::fromPercentEncoding(rest)));
    }
    return names;
}

void FileListDragDrop::InsertDroppedFiles(const QStringList& names, Insertion mode, int targetPlace) {
    QVector<TFileNodeData> nodes = m_fm.fileListModel()->nodes();
    qsizetype insertAt = nodes.size();
    switch (mode) {
    case Insertion::Before:
        insertAt = targetPlace;
        break;
    case Insertion::After:
        insertAt = targetPlace + 1;
        break;
    case Insertion::AtEnd:
    case Insertion::None:
        break;
    }
    // The supported files among the names, a folder's in search order, in the order they were taken.
    QStringList paths;
    for (const QString& name : names) {
        if (IsExistingFolder(name)) {
            paths += FindSupportedFiles(name);
        } else if (IsSupportedFile(name)) {
            paths << name;
        }
    }

    {
        SuspendFileListRepaint suspend(m_fm);
        Transaction batch(dmMain->acrdbMain);
        QVector<TFileNodeData> inserted =
            StoreNewFileRows(m_fm.state().Player.CurAbookID, paths, static_cast<std::int32_t>(insertAt));
        // The dropped files form one block at the insertion point, whatever the insertion mode.
        nodes.insert(insertAt, inserted.size(), TFileNodeData{});
        std::move(inserted.begin(), inserted.end(), nodes.begin() + insertAt);
        StoreFileOrder(nodes);
        batch.commit();
    }
    ReplaceFileListNodes(m_fm, std::move(nodes));
}

void FileListDragDrop::MoveSelection(Insertion mode, int targetPlace) {
    const QVector<int> selected = m_fm.fileListEditor().SelectedPlaces();
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    const bool moves = mode != Insertion::None && !selected.isEmpty() &&
                       !(mode != Insertion::AtEnd && selected.contains(targetPlace));
    if (!moves) {
        RenumberFileList(m_fm);
        return;
    }
    QVector<TFileNodeData> dragged;
    QVector<TFileNodeData> rest;
    int targetInRest = -1;
    qsizetype next = 0;
    for (int place = 0; place < nodes.size(); ++place) {
        if (next < selected.size() && selected.at(next) == place) {
            dragged.append(nodes.at(place));
            ++next;
        } else {
            if (place == targetPlace) {
                targetInRest = static_cast<int>(rest.size());
            }
            rest.append(nodes.at(place));
        }
    }
    qsizetype insertAt = rest.size();
    if (mode == Insertion::Before) {
        insertAt = targetInRest;
    } else if (mode == Insertion::After) {
        insertAt = targetInRest + 1;
    }
    QVector<TFileNodeData> moved;
    moved.reserve(nodes.size());
    moved.append(rest.mid(0, insertAt));
    moved.append(dragged);
    moved.append(rest.mid(insertAt));
    {
        SuspendFileListRepaint suspend(m_fm);
        Transaction batch(dmMain->acrdbMain);
        StoreFileOrder(moved);
        batch.commit();
    }
    // The entries keep their records and their selection; the list takes the new order in one step.
    ReplaceFileListNodes(m_fm, std::move(moved));
}

void FileListDragDrop::ShowIndicator(TDropMode mode, int targetPlace) {
    const QTreeView* list = m_fm.vstFileList;
    const FileListModel* model = m_fm.fileListModel();
    int y = 0;
    if (mode == TDropMode::dmNowhere || targetPlace < 0) {
        const int count = model->rowCount();
        y = count > 0 ? list->visualRect(model->index(count - 1)).bottom() + 1 : 0;
    } else {
        const QRect row = list->visualRect(model->index(targetPlace));
        y = mode == TDropMode::dmAbove ? row.top() : row.bottom() + 1;
    }
    m_indicator->ShowAt(y);
}

void FileListDragDrop::HideIndicator() {
    m_indicator->hide();
    m_scrollTimer.stop();
}

void FileListDragDrop::AutoScroll() {
    QScrollBar* bar = m_fm.vstFileList->verticalScrollBar();
    const int height = m_fm.vstFileList->viewport()->height();
    if (m_dragPos.y() < AutoScrollMargin) {
        bar->setValue(bar->value() - bar->singleStep());
    } else if (m_dragPos.y() > height - AutoScrollMargin) {
        bar->setValue(bar->value() + bar->singleStep());
    } else {
        m_scrollTimer.stop();
    }
}

bool FileListDragDrop::AcceptDrag(QDragMoveEvent& drag) {
    if (drag.source() != nullptr) {
        drag.acceptProposedAction();
        return true;
    }
    // What we answer while the drag goes on is what another program learns: never "move", which a
    // source may carry out by deleting the user's files, whatever it proposes or Shift asks for.
    if (!drag.possibleActions().testFlag(Qt::CopyAction)) {
        drag.ignore();
        return false;
    }
    drag.setDropAction(Qt::CopyAction);
    drag.accept();
    return true;
}

bool FileListDragDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_fm.vstFileList->viewport()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
        // Taken whatever it carries: the move that follows at once decides where a drop is possible.
        AcceptDrag(*static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        m_dragPos = drag->position().toPoint();
        int target = -1;
        const TDropMode mode = DropModeAt(m_dragPos, target);
        const int height = m_fm.vstFileList->viewport()->height();
        if ((m_dragPos.y() < AutoScrollMargin || m_dragPos.y() > height - AutoScrollMargin) &&
            !m_scrollTimer.isActive()) {
            m_scrollTimer.start();
        }
        if (vstFileListDragOver(drag->source(), mode, target) && AcceptDrag(*drag)) {
            ShowIndicator(mode, target);
        } else {
            // A refused spot: the no-drop pointer until the pointer moves on.
            drag->ignore(QRect(m_dragPos, QSize(1, 1)));
            m_indicator->hide();
        }
        return true;
    }
    case QEvent::DragLeave:
        HideIndicator();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        HideIndicator();
        int target = -1;
        const TDropMode mode = DropModeAt(drop->position().toPoint(), target);
        if (!vstFileListDragOver(drop->source(), mode, target)) {
            drop->ignore();
            return true;
        }
        Qt::DropAction effect = Qt::IgnoreAction;
        vstFileListDragDrop(drop->source(), drop->mimeData(), drop->possibleActions(), effect, mode, target);
        // The list never removes rows at a drag's end (its model has no removeRows), so reporting a
        // move back to our own drag deletes nothing.
        drop->setDropAction(effect);
        if (effect == Qt::IgnoreAction) {
            drop->ignore();
        } else {
            drop->accept();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace velmora
