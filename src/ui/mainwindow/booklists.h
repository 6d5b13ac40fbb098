#pragma once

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

// The node record of the library list.
struct TAbookNodeData {
    std::int32_t AbookID = 0;
    QString AbookName;
};

// The file list's model: one column "File Name"; the current file (Player.CurFileID) is bold.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(TFileNodeData node);
    // Appends several nodes in one step (one insertion for the view, not one per node).
    void appendNodes(QVector<TFileNodeData> nodes);
    // Replaces every node at once (a whole book's files).
    void setNodes(QVector<TFileNodeData> nodes);
    const QVector<TFileNodeData>& nodes() const { return m_nodes; }
    QVector<TFileNodeData>& nodes() { return m_nodes; }
    // Repaints every row (the bold mark moved).
    void refresh();

    // Dragging the list's own entries: they travel in FileListMimeType only, which no other program
    // takes; drops onto the list are handled by its drop handler (FileListDragDrop), not here.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    QVector<TFileNodeData> m_nodes;
};

// The format of the file list's own dragged entries: their FileIDs, one decimal number a line.
inline constexpr char FileListMimeType[] = "application/x-velmora-file-entries";

// The library list's model: one column "Book Name"; the current book (Player.CurAbookID) is bold.
class BookListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    void append(TAbookNodeData node);
    // Replaces every node at once (the whole library).
    void setNodes(QVector<TAbookNodeData> nodes);
    const QVector<TAbookNodeData>& nodes() const { return m_nodes; }
    void refresh();

private:
    QVector<TAbookNodeData> m_nodes;
};

// The part of a path after its last "/" (the whole path when it has none).
QString FileNameOf(const QString& path);

} // namespace velmora
