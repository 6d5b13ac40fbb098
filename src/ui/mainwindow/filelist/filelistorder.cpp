/*
 * Sorts, reverses and shuffles the current book's file list. Each command copies the model's nodes
 * and reorders the copy. ApplyOrder then stores each entry's new place through StoreFileOrder
 * inside one transaction, with list repaint suspended. Only after the commit does it hand the
 * whole list to the model in one step. Sorting compares names with FileNameCollator: the system
 * locale, case ignored, and a first pass with hyphens and apostrophes stripped before the full
 * texts decide.
 */
#include "ui/mainwindow/filelist/filelistorder.h"

#include "common/commonfuncs.h"
#include "common/random.h"
#include "store/dmmain.h"
#include "ui/mainwindow/filelist/filelisteditor.h"
#include "ui/mainwindow/mainwindow.h"

#include <QLocale>
#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

// The characters word sort looks at last.
bool IsWordSortMark(QChar c) {
    return c == QLatin1Char('-') || c == QLatin1Char('\'');
}

// Every hyphen and apostrophe goes, so "co-op" and "rock'n'roll" become "coop" and "rocknroll".
QString WithoutWordSortMarks(const QString& text) {
    QString result = text;
    result.removeIf(IsWordSortMark);
    return result;
}

} // namespace

FileNameCollator::FileNameCollator() : m_collator(QLocale::system()) {
    // The process's default locale is C for the decimal point's sake; names sort by the user's.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode off compares digits as characters: "Chapter 10" sorts before "Chapter 9"
    // because '1' comes before '9'.
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

int FileNameCollator::compare(const QString& a, const QString& b) const {
    // The stripped comparison costs two copies, so it runs only when either text holds a mark.
    const bool marks = std::any_of(a.cbegin(), a.cend(), IsWordSortMark) ||
                       std::any_of(b.cbegin(), b.cend(), IsWordSortMark);
    if (marks) {
        // "co-op" against "cook" compares "coop" with "cook" and is decided here. "co-op" against
        // "coop" gives 0 here and falls through to the full texts.
        if (const int result = m_collator.compare(WithoutWordSortMarks(a), WithoutWordSortMarks(b));
            result != 0) {
            return result;
        }
    }
    // Reached without marks, or when the stripped texts are equal, so that two different names
    // still get a definite order.
    return m_collator.compare(a, b);
}

FileListOrder::FileListOrder(TfmMain& fm) : m_fm(fm) {
    m_fm.Bind(QStringLiteral("actSortByFilenameOnly"), this, &FileListOrder::actSortByFilenameOnlyExecute);
    m_fm.Bind(QStringLiteral("actSortByPathAndFilename"), this,
              &FileListOrder::actSortByPathAndFilenameExecute);
    m_fm.Bind(QStringLiteral("actReverseList"), this, &FileListOrder::actReverseListExecute);
    m_fm.Bind(QStringLiteral("actRandomizeList"), this, &FileListOrder::actRandomizeListExecute);
}

int CompareFileNodes(const FileNameCollator& collator, const TFileNodeData& Node1, const TFileNodeData& Node2,
                     int Column) {
    switch (Column) {
    case 0:
        // Only the name part counts, so equal names in different folders compare 0 and the stable
        // sort keeps their order.
        return collator.compare(FileNameOf(Node1.FilePath), FileNameOf(Node2.FilePath));
    case 1:
        return collator.compare(Node1.FilePath, Node2.FilePath);
    default:
        // With an unknown column every pair is equal and sorting leaves the list as it is.
        return 0;
    }
}

int FileListOrder::vstFileListCompareNodes(const TFileNodeData& Node1, const TFileNodeData& Node2,
                                           int Column) const {
    return CompareFileNodes(m_collator, Node1, Node2, Column);
}

void FileListOrder::SortByColumn(int column) {
    // A copy: the model stays unchanged until ApplyOrder, so a failure while storing leaves the
    // list as shown.
    QVector<TFileNodeData> nodes = m_fm.fileListModel()->nodes();
    if (nodes.isEmpty()) {
        return;
    }
    // Stable: entries with equal keys keep their relative order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [this, column](const TFileNodeData& a, const TFileNodeData& b) {
                         // The three-way result turned into the strict less-than that
                         // std::stable_sort needs.
                         return vstFileListCompareNodes(a, b, column) < 0;
                     });
    ApplyOrder(std::move(nodes));
}

void FileListOrder::actSortByFilenameOnlyExecute() {
    SortByColumn(0);
}

void FileListOrder::actSortByPathAndFilenameExecute() {
    SortByColumn(1);
}

void FileListOrder::actReverseListExecute() {
    QVector<TFileNodeData> nodes = m_fm.fileListModel()->nodes();
    if (nodes.isEmpty()) {
        return;
    }
    std::reverse(nodes.begin(), nodes.end());
    ApplyOrder(std::move(nodes));
}

void FileListOrder::actRandomizeListExecute() {
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    const auto n = static_cast<std::int32_t>(nodes.size());
    // Zero or one entry has only one order, so no transaction is opened.
    if (n < 2) {
        return;
    }
    // Pass i draws a from 0..n-i-1 and brings the entry at place i+a to place i, the ones between
    // moving one place on: exactly n-1 draws, every order equally likely. The passes work on places,
    // so a long list moves integers, not records.
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    // Example with n=3 and order [0,1,2]: i=0 draws a=2, places 0..1 move on and 2 comes first,
    // giving [2,0,1]. i=1 draws a=1, giving [2,1,0]. The last place needs no draw.
    for (std::int32_t i = 0; i <= n - 2; ++i) {
        const std::int32_t a = Random(n - i);
        // a=0 keeps the entry at place i, so no move is needed.
        if (a > 0) {
            std::int32_t* at = order.data() + i;
            const std::int32_t drawn = at[a];
            // memmove, not memcpy, because source and target overlap by all but one slot.
            std::memmove(at + 1, at, static_cast<std::size_t>(a) * sizeof(std::int32_t));
            at[0] = drawn;
        }
    }
    // nodes still refers into the model, so the records are copied out before ApplyOrder replaces
    // it.
    QVector<TFileNodeData> shuffled;
    shuffled.reserve(n);
    for (const std::int32_t place : order) {
        shuffled.append(nodes.at(place));
    }
    ApplyOrder(std::move(shuffled));
}

void FileListOrder::ApplyOrder(QVector<TFileNodeData> nodes) {
    {
        SuspendFileListRepaint suspend(m_fm);
        Transaction batch(dmMain->acrdbMain);
        StoreFileOrder(nodes);
        batch.commit();
    }
    ReplaceFileListNodes(m_fm, std::move(nodes));
}

} // namespace velmora
