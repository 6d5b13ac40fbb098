#pragma once

#include "common/messagebox.h"

namespace velmora {

class TfmMain;

// skmsgMain: the main window's message boxes. Installed with SetMessageBoxes while the window lives, it
// also shows the boxes of the layers below the user interface (the database checks of the start).
class WindowMessageBoxes : public MessageBoxes {
public:
    explicit WindowMessageBoxes(TfmMain& fm) : m_fm(fm) {}

    MsgResult Show(const QString& text, MsgCaption caption, MsgType type, MsgButtons buttons) override;
    // The start has failed: the window is never shown and the program ends.
    void RequestTermination() override;

private:
    TfmMain& m_fm;
};

} // namespace velmora
