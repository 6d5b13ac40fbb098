#pragma once

#include <QTreeView>

namespace velmora {

// The program's lists. Qt makes the first row current when a list without a current row gets the focus
// by the keyboard; here a row becomes current only when the user picks one, so that a command that acts
// on the picked entry (Play Selected, Delete Selected, Return in the file list) never acts on a row the
// user merely tabbed past.
class ListView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace velmora
