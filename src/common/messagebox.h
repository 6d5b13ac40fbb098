#pragma once

#include <QString>
#include <cstdio>

// The program's modal message boxes. The window that owns the user interface implements MessageBoxes
// and installs it with SetMessageBoxes; code below the user interface (the store's start-up checks, for
// one) shows its boxes through ShowMessageBox without knowing who draws them. Tests install a double
// that records what would have been shown.
namespace velmora {

enum class MsgCaption { Error, Warning, Information, Confirmation, Question };

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

enum class MsgButtons { OK, YesNo, YesNoCancel };

enum class MsgResult { OK, Yes, No, Cancel };

inline QString MsgCaptionText(MsgCaption caption) {
    switch (caption) {
    case MsgCaption::Error:
        return QStringLiteral("Error");
    case MsgCaption::Warning:
        return QStringLiteral("Warning");
    case MsgCaption::Information:
        return QStringLiteral("Information");
    case MsgCaption::Confirmation:
        return QStringLiteral("Confirmation");
    case MsgCaption::Question:
        return QStringLiteral("Question");
    }
    return {};
}

// What Escape answers: Cancel when the box has it, else No, else OK. It is also the answer when no
// user interface is there to ask, so that nothing is confirmed behind the user's back.
inline MsgResult MsgEscapeResult(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNoCancel:
        return MsgResult::Cancel;
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::OK:
        break;
    }
    return MsgResult::OK;
}

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows one modal box and returns the button the user chose.
    virtual MsgResult Show(const QString& text, MsgCaption caption, MsgType type, MsgButtons buttons) = 0;
    // Keeps the main window from being shown and asks the application to end once control returns to
    // its event loop.
    virtual void RequestTermination() = 0;

protected:
    MessageBoxes() = default;
    MessageBoxes(const MessageBoxes&) = default;
    MessageBoxes& operator=(const MessageBoxes&) = default;
};

namespace detail {
inline MessageBoxes* g_messageBoxes = nullptr;
} // namespace detail

// The process-wide box provider; the owner keeps it alive while installed and uninstalls it with nullptr.
inline void SetMessageBoxes(MessageBoxes* boxes) {
    detail::g_messageBoxes = boxes;
}
inline MessageBoxes* GetMessageBoxes() {
    return detail::g_messageBoxes;
}

// Without a provider the text goes to stderr, so that a failure before the window exists is not lost.
inline MsgResult ShowMessageBox(const QString& text, MsgCaption caption, MsgType type, MsgButtons buttons) {
    if (MessageBoxes* boxes = GetMessageBoxes()) {
        return boxes->Show(text, caption, type, buttons);
    }
    std::fprintf(stderr, "%s: %s\n", qPrintable(MsgCaptionText(caption)), qPrintable(text));
    return MsgEscapeResult(buttons);
}

inline void RequestTermination() {
    if (MessageBoxes* boxes = GetMessageBoxes()) {
        boxes->RequestTermination();
    }
}

} // namespace velmora
