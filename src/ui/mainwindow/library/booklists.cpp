/*
 * Supplies display data for the file and book list models: each node's elided name, the file's
 * elided path as tool tip, and a bold font for the entry matching the player state's current ID.
 * It also gives each list a single header caption and lets file entries be dragged as FileIDs in
 * the private MIME type. FileNodeOf turns a stored file row into a node record.
 */
#include "ui/mainwindow/library/booklists.h"

#include "common/commonfuncs.h"
#include "common/transportstate.h"
#include "store/library.h"

#include <QFont>
#include <QMimeData>
#include <memory>

namespace velmora {

TFileNodeData FileNodeOf(StoredFile&& stored) {
    TFileNodeData node;
    node.FileID = stored.FileID;
    // The name is taken before the path is moved out of stored; the other order would read a
    // moved-from string.
    node.FileName = FileNameOf(stored.FilePath);
    node.FilePath = std::move(stored.FilePath);
    node.FileOrdIdx = stored.FileOrdIdx;
    return node;
}

namespace {

QVariant BoldFont() {
    QFont font;
    font.setBold(true);
    return font;
}

QVariant ListHeader(int section, Qt::Orientation orientation, int role, const QString& caption) {
    // Only the horizontal first section's display text gets the caption; every other request gets
    // an empty QVariant, leaving the view's default.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return caption;
    }
    return {};
}

} // namespace

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    const TFileNodeData* found = nodeAt(index);
    // An invalid or out-of-range index gets no data at all.
    if (found == nullptr) {
        return {};
    }
    const TFileNodeData& node = *found;
    switch (role) {
    case Qt::DisplayRole:
        return ElideText(node.FileName);
    case Qt::ToolTipRole:
        return ElideText(node.FilePath);
    case Qt::FontRole:
        // vstFileListDrawText: the current file in bold.
        if (m_player.CurFileID != -1 && node.FileID == m_player.CurFileID) {
            return BoldFont();
        }
        return {};
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ListHeader(section, orientation, role, QStringLiteral("File Name"));
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid()) {
        // Valid rows may be dragged; the flags add no drop permission here.
        result |= Qt::ItemIsDragEnabled;
    }
    return result;
}

QStringList FileListModel::mimeTypes() const {
    return {QLatin1String(FileListMimeType)};
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray ids;
    for (const QModelIndex& index : indexes) {
        if (const TFileNodeData* node = nodeAt(index)) {
            // FileIDs 7 and 12 give "7\n12\n", in the order the view passes the indexes; indexes
            // without a node add nothing.
            ids += QByteArray::number(node->FileID) + '\n';
        }
    }
    // The drag that asked for it takes ownership.
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(FileListMimeType), ids);
    // release hands the object to the caller so the unique_ptr does not delete it.
    return data.release();
}

Qt::DropActions FileListModel::supportedDragActions() const {
    // Entries can only be moved, never copied, by a drag out of the list.
    return Qt::MoveAction;
}

QVariant BookListModel::data(const QModelIndex& index, int role) const {
    const TAbookNodeData* found = nodeAt(index);
    if (found == nullptr) {
        return {};
    }
    const TAbookNodeData& node = *found;
    switch (role) {
    case Qt::DisplayRole:
        return ElideText(node.AbookName);
    case Qt::FontRole:
        // vstBookListDrawText: the current book in bold.
        if (node.AbookID == m_player.CurAbookID) {
            return BoldFont();
        }
        return {};
    default:
        return {};
    }
}

QVariant BookListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return ListHeader(section, orientation, role, QStringLiteral("Book Name"));
}

} // namespace velmora
