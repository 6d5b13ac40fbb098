#pragma once

namespace velmora {

// The app-command codes the media keys arrive as, whether pressed in our window or relayed by the
// desktop's media controls. The window's WMAppCommand maps them to its transport actions.
enum AppCommandCode : int {
    APPCOMMAND_MEDIA_NEXTTRACK = 11,
    APPCOMMAND_MEDIA_PREVIOUSTRACK = 12,
    APPCOMMAND_MEDIA_STOP = 13,
    APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
    APPCOMMAND_MEDIA_PLAY = 46,
    APPCOMMAND_MEDIA_PAUSE = 47,
};

} // namespace velmora
