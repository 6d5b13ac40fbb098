// The book-level actions that HandleChannelStopped carries out after the stream has stopped. Each one
// arrives with the command that raises its flag; until then no command raises it and nothing is to do.

#include "ui/mainwindow/mainwindow.h"

namespace velmora {

// Play Selected of the library commands brings this.
void TfmMain::SwitchToAbook() {}

// Create New of the library commands brings this.
void TfmMain::ResetUntitledAbook() {}

// Delete Selected of the library commands (for the current book) brings this.
void TfmMain::DeleteAbook() {}

// The playlist import (and a second launch with a playlist) brings this.
void TfmMain::ImportAbook() {}

// Play File(s) and Play Directory (and a second launch with files) bring this.
void TfmMain::PlayPendingFiles() {}

} // namespace velmora
