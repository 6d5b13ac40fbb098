/*
 * Runs the input query either from a test's queued answer or through a modal QInputDialog owned
 * for one showing; the member form only forwards its owner.
 */
#include "ui/kit/skininputdialog.h"

#include "ui/kit/dialogseam.h"
#include "ui/kit/scopeddialog.h"

#include <QInputDialog>

namespace velmora {

InputQueryResult SkinInputDialog::InputQuery(const QString& caption, const QString& prompt,
                                             const QString& preset) const {
    return velmora::InputQuery(m_owner, caption, prompt, preset);
}

InputQueryResult InputQuery(QWidget* owner, const QString& caption, const QString& prompt,
                            const QString& preset) {
    DialogRequest request;
    request.kind = DialogKind::Input;
    request.caption = caption;
    request.text = prompt;
    request.preset = preset;
    // A queued answer skips the dialog; a cancelled answer yields empty text even if it carried
    // some.
    if (const auto answer = DialogAnswerer::AnswerFor(request))
        return answer->accepted ? InputQueryResult{true, answer->text} : InputQueryResult{};

    ScopedDialog<QInputDialog> dialog(owner);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(caption);
    dialog->setLabelText(prompt);
    dialog->setTextValue(preset);
    // A dialog that was deleted together with its owner counts as Cancel.
    if (dialog->exec() != QDialog::Accepted || !dialog.alive())
        return {};
    return {true, dialog->textValue()};
}

} // namespace velmora
