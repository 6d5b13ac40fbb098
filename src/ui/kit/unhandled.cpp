/*
 * Turns a failure that reached the top of a command into the text and the Error box the program
 * shows for it.
 */
#include "ui/kit/unhandled.h"

#include "common/error.h"
#include "ui/kit/skinmessagebox.h"

namespace velmora {

// An Error supplies its own message; any other exception's what() is read in the local 8-bit
// encoding.
QString FailureText(const std::exception& failure) {
    const auto* error = dynamic_cast<const Error*>(&failure);
    return error != nullptr ? error->message() : QString::fromLocal8Bit(failure.what());
}

void ReportUnhandled(QWidget* owner, const std::exception& failure) {
    ShowSkinMessageBox(owner, FailureText(failure), MsgCaption::Error, MsgType::Error, MsgButtons::OK);
}

} // namespace velmora
