/*
 * Lets a list gain focus without gaining a current row: a row that Qt makes current during
 * focus-in is cleared again.
 */
#include "ui/kit/listview.h"

#include <QItemSelectionModel>

namespace velmora {

void ListView::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid() && selectionModel() != nullptr) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

} // namespace velmora
