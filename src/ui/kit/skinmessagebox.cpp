/*
 * Shows a message box built from the program's message vocabulary. A test answerer's queued answer
 * or Escape answer is used first; otherwise a QMessageBox is shown, with its icon, buttons,
 * default button and escape button mapped from MsgType, MsgButtons and MsgResult. The real box's
 * result is mapped back to MsgResult. Escape's answer is used whenever no button was clicked or
 * the box was destroyed with its owner. RequestTermination only sets a flag and queues an
 * application quit.
 */
#include "ui/kit/skinmessagebox.h"

#include "ui/kit/dialogseam.h"
#include "ui/kit/scopeddialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

namespace velmora {

namespace {

// Custom gets no icon.
QMessageBox::Icon IconFor(MsgType type) {
    switch (type) {
    case MsgType::Error:
        return QMessageBox::Critical;
    case MsgType::Warning:
        return QMessageBox::Warning;
    case MsgType::Information:
        return QMessageBox::Information;
    case MsgType::Confirmation:
        return QMessageBox::Question;
    case MsgType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

// Cancel falls through to the final return, so each MsgResult maps to the button of the same
// meaning; the reverse mapping is the switch at the end of ShowSkinMessageBox.
QMessageBox::StandardButton ButtonFor(MsgResult answer) {
    switch (answer) {
    case MsgResult::OK:
        return QMessageBox::Ok;
    case MsgResult::Yes:
        return QMessageBox::Yes;
    case MsgResult::No:
        return QMessageBox::No;
    case MsgResult::Cancel:
        break;
    }
    return QMessageBox::Cancel;
}

// YesNoCancel falls through to the final return, which gives all three buttons.
QMessageBox::StandardButtons ButtonsFor(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OK:
        return QMessageBox::Ok;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        break;
    }
    return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
}

} // namespace

// CustomizeWindowHint with only the title hint keeps a title bar but leaves out the close button
// and the other title-bar buttons.
Qt::WindowFlags SkinMessageBox::BoxWindowFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

MsgResult SkinMessageBox::Show(const QString& text, MsgCaption caption, MsgType type, MsgButtons buttons) {
    return ShowSkinMessageBox(m_owner, text, caption, type, buttons);
}

void SkinMessageBox::RequestTermination() {
    m_terminationRequested = true;
    // Queued, so that it also works before the event loop has started: quit runs as its first event.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

MsgResult ShowSkinMessageBox(QWidget* owner, const QString& text, MsgCaption caption, MsgType type,
                             MsgButtons buttons) {
    DialogRequest request;
    request.kind = DialogKind::Message;
    request.caption = MsgCaptionText(caption);
    request.text = text;
    request.type = type;
    request.buttons = buttons;
    // Under test only the button counts: Take has already substituted the Escape answer when the
    // queue was empty or did not fit.
    if (const auto answer = DialogAnswerer::AnswerFor(request))
        return answer->button;

    ScopedDialog<QMessageBox> box(owner);
    box->setWindowTitle(request.caption);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(IconFor(type));
    box->setStandardButtons(ButtonsFor(buttons));
    // Example: a YesNo box gets Yes as its Enter button and MsgEscapeResult(YesNo) as its Escape
    // button.
    box->setDefaultButton(ButtonFor(MsgDefaultResult(buttons)));
    box->setEscapeButton(ButtonFor(MsgEscapeResult(buttons)));
    // Last: QMessageBox puts its own title-bar buttons back when its modality or parent is set.
    box->setWindowFlags(SkinMessageBox::BoxWindowFlags());
    // exec's return code is ignored; the answer is read from the clicked button below.
    box->exec();
    // The owner deleted the box during exec, so the box can no longer be asked which button was
    // clicked.
    if (!box.alive())
        return MsgEscapeResult(buttons);

    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok:
        return MsgResult::OK;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    default:
        // Closed without a button: that is what Escape would have answered.
        return MsgEscapeResult(buttons);
    }
}

} // namespace velmora
