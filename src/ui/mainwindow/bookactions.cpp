// The book-level actions that HandleChannelStopped carries out after the stream has stopped; the
// commands that raise their flags run them directly when no stream exists.

#include "ui/mainwindow/librarycommands.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/playnewfiles.h"

namespace velmora {

void TfmMain::SwitchToAbook() {
    m_library->SwitchToAbook();
}

void TfmMain::ResetUntitledAbook() {
    m_library->ResetUntitledAbook();
}

void TfmMain::DeleteAbook() {
    m_library->DeleteAbook();
}

// The playlist import (and a second launch with a playlist) brings this.
void TfmMain::ImportAbook() {}

void TfmMain::PlayPendingFiles() {
    m_library->playFiles().PlayPendingFiles();
}

} // namespace velmora
