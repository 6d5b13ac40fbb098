#include "ui/kit/unhandled.h"

#include "common/error.h"
#include "ui/kit/skinmessagebox.h"

namespace velmora {

void ReportUnhandled(QWidget* owner, const std::exception& failure) {
    const auto* error = dynamic_cast<const Error*>(&failure);
    const QString text = error != nullptr ? error->message() : QString::fromLocal8Bit(failure.what());
    ShowSkinMessageBox(owner, text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
}

} // namespace velmora
