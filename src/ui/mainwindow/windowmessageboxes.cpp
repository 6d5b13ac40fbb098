/*
 * Main-window message boxes: Show passes every request to ShowSkinMessageBox with the window as
 * owner, and RequestTermination passes the stop request on to the window.
 */
#include "ui/mainwindow/windowmessageboxes.h"

#include "ui/kit/skinmessagebox.h"
#include "ui/mainwindow/mainwindow.h"

namespace velmora {

MsgResult WindowMessageBoxes::Show(const QString& text, MsgCaption caption, MsgType type,
                                   MsgButtons buttons) {
    return ShowSkinMessageBox(&m_fm, text, caption, type, buttons);
}

void WindowMessageBoxes::RequestTermination() {
    m_fm.RequestTermination();
}

} // namespace velmora
