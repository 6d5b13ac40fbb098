#pragma once

#include "common/transportstate.h"

#include <QAbstractListModel>
#include <QString>
#include <QVector>
#include <cstdint>

namespace velmora {

// The node record of the file list, one per file of the current book.
struct TFileNodeData {
    std::int32_t FileID = 0;
    QString FilePath;
    std::int32_t FileOrdIdx = 0;
    QString FileName; // what the list shows
};

struct StoredFile;
// The node of a file as the library holds it.
TFileNodeData FileNodeOf(StoredFile&& stored);

// The node record of the library list.
struct TAbookNodeData {
    std::int32_t AbookID = 0;
    QString AbookName;
};

// What the two lists share: a flat list of node records, one row each, one column; the current entry
// is shown in bold, so the whole list is repainted when the current entry changes.
template <class Node> class NodeListModel : public QAbstractListModel {
public:
    // The current entry comes from the window's transport state.
    NodeListModel(const PlayerState& player, QObject* parent)
        : QAbstractListModel(parent), m_player(player) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_nodes.size());
    }

    void clear() { setNodes({}); }
    void append(Node node) {
        const int row = static_cast<int>(m_nodes.size());
        beginInsertRows({}, row, row);
        m_nodes.append(std::move(node));
        endInsertRows();
    }
    // Appends several nodes in one step (one insertion for the view, not one per node).
    void appendNodes(QVector<Node> nodes) {
        if (nodes.isEmpty()) {
            return;
        }
        const int first = static_cast<int>(m_nodes.size());
        beginInsertRows({}, first, first + static_cast<int>(nodes.size()) - 1);
        m_nodes.append(std::move(nodes));
        endInsertRows();
    }
    // Replaces every node at once.
    void setNodes(QVector<Node> nodes) {
        beginResetModel();
        m_nodes = std::move(nodes);
        endResetModel();
    }
    const QVector<Node>& nodes() const { return m_nodes; }
    QVector<Node>& nodes() { return m_nodes; }
    // Repaints every row (the bold mark moved).
    void refresh() {
        if (!m_nodes.isEmpty()) {
            emit dataChanged(index(0), index(static_cast<int>(m_nodes.size()) - 1), {Qt::FontRole});
        }
    }

protected:
    // The node of a valid row, or nullptr.
    const Node* nodeAt(const QModelIndex& index) const {
        return index.isValid() && index.row() < m_nodes.size() ? &m_nodes.at(index.row()) : nullptr;
    }

    QVector<Node> m_nodes;
    const PlayerState& m_player;
};

// The file list's model: one column "File Name"; the current file (the transport state's CurFileID) is bold.
class FileListModel : public NodeListModel<TFileNodeData> {
    Q_OBJECT
public:
    using NodeListModel::NodeListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Dragging the list's own entries: they travel in FileListMimeType only, which no other program
    // takes; drops onto the list are handled by its drop handler (FileListDragDrop), not here.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
};

// The format of the file list's own dragged entries: their FileIDs, one decimal number a line.
inline constexpr char FileListMimeType[] = "application/x-velmora-file-entries";

// The library list's model: one column "Book Name"; the current book (the transport state's CurAbookID) is
// bold.
class BookListModel : public NodeListModel<TAbookNodeData> {
    Q_OBJECT
public:
    using NodeListModel::NodeListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

} // namespace velmora
