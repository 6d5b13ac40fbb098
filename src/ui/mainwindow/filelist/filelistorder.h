#pragma once

#include "ui/mainwindow/library/booklists.h"

#include <QCollator>
#include <QObject>
#include <QVector>

namespace velmora {

class TfmMain;

// The order of file names and paths in the list: the user's locale, ignoring case, digits compared as
// characters ("Chapter 10.mp3" before "Chapter 9.mp3"); a hyphen or an apostrophe weighs less than any
// other character, so "co-op" stands next to "coop".
class FileNameCollator {
public:
    FileNameCollator();
    // Negative, zero or positive as a sorts before, with or after b.
    int compare(const QString& a, const QString& b) const;

private:
    QCollator m_collator;
};

// The sort order of two file-list entries: column 0 compares the file names, column 1 the full paths;
// any other column gives 0. Negative, zero or positive as Node1 sorts before, with or after Node2.
int CompareFileNodes(const FileNameCollator& collator, const TFileNodeData& Node1, const TFileNodeData& Node2,
                     int Column);

// Sort by file name, sort by path, reverse and shuffle of the file list; each ends with the new order
// stored as the book's playing order.
class FileListOrder : public QObject {
    Q_OBJECT
public:
    explicit FileListOrder(TfmMain& fm);

    void actSortByFilenameOnlyExecute();
    void actSortByPathAndFilenameExecute();
    void actReverseListExecute();
    void actRandomizeListExecute();

    // CompareFileNodes with the list's collator.
    int vstFileListCompareNodes(const TFileNodeData& Node1, const TFileNodeData& Node2, int Column) const;

private:
    void SortByColumn(int column);
    // Stores nodes' order as the book's playing order and shows it, in one step each.
    void ApplyOrder(QVector<TFileNodeData> nodes);

    TfmMain& m_fm;
    FileNameCollator m_collator;
};

} // namespace velmora
