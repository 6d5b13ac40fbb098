#pragma once

#include "common/messagebox.h"

// The rules the program's message boxes follow, over the vocabulary of common/messagebox.h.
namespace velmora {

// Whether a box with these buttons can give this answer.
constexpr bool MsgHasButton(MsgButtons buttons, MsgResult answer) {
    switch (buttons) {
    case MsgButtons::OK:
        return answer == MsgResult::OK;
    case MsgButtons::YesNo:
        return answer == MsgResult::Yes || answer == MsgResult::No;
    case MsgButtons::YesNoCancel:
        break;
    }
    return answer == MsgResult::Yes || answer == MsgResult::No || answer == MsgResult::Cancel;
}

// The button that Enter presses: OK when the box has it, else Yes. (Escape: MsgEscapeResult.)
constexpr MsgResult MsgDefaultResult(MsgButtons buttons) {
    return buttons == MsgButtons::OK ? MsgResult::OK : MsgResult::Yes;
}

} // namespace velmora
