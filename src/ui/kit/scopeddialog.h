#pragma once

#include <QPointer>
#include <utility>

namespace velmora {

// Owns a modal dialog for one showing. The dialog is a child of its owner window, and the owner may be
// destroyed while the dialog's event loop runs (a second launch or the session ending); then the owner
// has deleted the dialog already and it must not be deleted again. A dialog on the stack would be.
template <class Dialog> class ScopedDialog {
public:
    template <class... Args>
    explicit ScopedDialog(Args&&... args) : m_dialog(new Dialog(std::forward<Args>(args)...)) {}
    ~ScopedDialog() { delete m_dialog.data(); }
    ScopedDialog(const ScopedDialog&) = delete;
    ScopedDialog& operator=(const ScopedDialog&) = delete;

    Dialog* get() const { return m_dialog.data(); }
    Dialog* operator->() const { return m_dialog.data(); }
    // False once the dialog has gone with its owner.
    bool alive() const { return !m_dialog.isNull(); }

private:
    QPointer<Dialog> m_dialog;
};

} // namespace velmora
