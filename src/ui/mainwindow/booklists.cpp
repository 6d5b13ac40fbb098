/*
 * Supplies the two list views with their data: a flat model of the current book's files and one of
 * the library's books. Each model holds a vector of node records and tells views of changes
 * through insertion or reset signals. The font role makes the row matching the player's current
 * file or book bold, and refresh asks views to read that role again after the current item moves.
 * File rows can be dragged out as a list of their FileIDs.
 */
#include "ui/mainwindow/booklists.h"

#include "ui/mainwindow/transportstate.h"

#include <QFont>
#include <QMimeData>
#include <memory>

namespace velmora {

namespace {

// A default font with only bold set, returned as a QVariant for the font role.
QVariant BoldFont() {
    QFont font;
    font.setBold(true);
    return font;
}

// Only column 0's horizontal display text gets a caption. Every other request gets an empty
// QVariant, so the view falls back to its own default.
QVariant ListHeader(int section, Qt::Orientation orientation, int role, const QString& caption) {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return caption;
    }
    return {};
}

} // namespace

// Only "/" counts as a separator. For "a/b/c.mp3", lastIndexOf gives 3 and mid(4) gives "c.mp3".
// Without a slash, -1 + 1 = 0 keeps the whole path, and a trailing slash yields an empty name.
QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // Flat list: no item has children, so any valid parent has 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(m_nodes.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end gets no data for any role.
    if (!index.isValid() || index.row() >= m_nodes.size()) {
        return {};
    }
    const TFileNodeData& node = m_nodes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return node.FileName;
    case Qt::ToolTipRole:
        return node.FilePath;
    case Qt::FontRole:
        // vstFileListDrawText: the current file in bold.
        if (Player.CurFileID != -1 && node.FileID == Player.CurFileID) {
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

void FileListModel::clear() {
    setNodes({});
}

void FileListModel::append(TFileNodeData node) {
    // The new row goes at the end, so views are told of exactly one row at index size().
    const int row = static_cast<int>(m_nodes.size());
    beginInsertRows({}, row, row);
    m_nodes.append(std::move(node));
    endInsertRows();
}

void FileListModel::appendNodes(QVector<TFileNodeData> nodes) {
    // Returns early, since an insertion whose last row comes before its first is not allowed. With
    // 3 rows and 2 new ones, rows 3 to 4 are announced.
    if (nodes.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(m_nodes.size());
    beginInsertRows({}, first, first + static_cast<int>(nodes.size()) - 1);
    m_nodes.append(std::move(nodes));
    endInsertRows();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid()) {
        result |= Qt::ItemIsDragEnabled;
    }
    return result;
}

QStringList FileListModel::mimeTypes() const {
    return {QLatin1String(FileListMimeType)};
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
    // One decimal FileID and a newline per valid index, in the order the indexes come: rows with
    // IDs 7 and 12 give "7\n12\n". Indexes that are invalid or out of range are skipped, so the
    // payload can be empty.
    QByteArray ids;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < m_nodes.size()) {
            ids += QByteArray::number(m_nodes.at(index.row()).FileID) + '\n';
        }
    }
    // The drag that asked for it takes ownership.
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(FileListMimeType), ids);
    return data.release();
}

Qt::DropActions FileListModel::supportedDragActions() const {
    // Entries can only be moved, never copied.
    return Qt::MoveAction;
}

void FileListModel::setNodes(QVector<TFileNodeData> nodes) {
    // A reset makes views drop what they hold and read every row anew.
    beginResetModel();
    m_nodes = std::move(nodes);
    endResetModel();
}

void FileListModel::refresh() {
    // Only the font role is announced, for rows 0 to size()-1. An empty list is skipped because
    // index(-1) would be invalid.
    if (!m_nodes.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(m_nodes.size()) - 1), {Qt::FontRole});
    }
}

// Same flat-list rule as the file list.
int BookListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_nodes.size());
}

QVariant BookListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_nodes.size()) {
        return {};
    }
    const TAbookNodeData& node = m_nodes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return node.AbookName;
    case Qt::FontRole:
        // vstBookListDrawText: the current book in bold.
        if (node.AbookID == Player.CurAbookID) {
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

void BookListModel::clear() {
    setNodes({});
}

void BookListModel::append(TAbookNodeData node) {
    const int row = static_cast<int>(m_nodes.size());
    beginInsertRows({}, row, row);
    m_nodes.append(std::move(node));
    endInsertRows();
}

// Same reset as the file list, covering the whole library.
void BookListModel::setNodes(QVector<TAbookNodeData> nodes) {
    beginResetModel();
    m_nodes = std::move(nodes);
    endResetModel();
}

void BookListModel::refresh() {
    if (!m_nodes.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(m_nodes.size()) - 1), {Qt::FontRole});
    }
}

} // namespace velmora
