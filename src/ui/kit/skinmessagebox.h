#pragma once

#include "ui/kit/msgtypes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velmora {

// The program's message box (the main window's `skmsgMain`): a modal box owned by the given window,
// with one of the five captions, an icon by type and one of three button sets. Enter answers OK when
// the box has it, else Yes; Escape answers Cancel when the box has it, else No, else OK. The title bar
// carries no close button; a close by the window manager counts as Escape. The text is shown as plain
// text, so that a path or an engine's message with "<" in it reads as written.
//
// It is also the program's MessageBoxes: installed with SetMessageBoxes, it shows the boxes of the
// layers below the user interface.
class SkinMessageBox : public MessageBoxes {
public:
    explicit SkinMessageBox(QWidget* owner = nullptr) : m_owner(owner) {}

    void SetOwner(QWidget* owner) { m_owner = owner; }
    QWidget* Owner() const { return m_owner; }

    MsgResult Show(const QString& text, MsgCaption caption, MsgType type, MsgButtons buttons) override;

    // Marks the start as failed and ends the application as soon as its event loop runs (at once when
    // it runs already). The window's start-up reads TerminationRequested() and does not show itself.
    void RequestTermination() override;
    bool TerminationRequested() const { return m_terminationRequested; }

    // Window flags of every box: a dialog with a title and no title-bar buttons.
    static Qt::WindowFlags BoxWindowFlags();

private:
    QPointer<QWidget> m_owner;
    bool m_terminationRequested = false;
};

// One box without a component at hand (the user interface's own code; layers below use
// ShowMessageBox of common/messagebox.h).
MsgResult ShowSkinMessageBox(QWidget* owner, const QString& text, MsgCaption caption, MsgType type,
                             MsgButtons buttons);

} // namespace velmora
