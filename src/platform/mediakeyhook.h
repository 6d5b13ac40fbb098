#pragma once

namespace velmora {

// The multimedia-key hook as the program sees it: set, the desktop's media keys and media controls
// reach the main window as app commands; removed, they do not. The start-up, the shut-down and the
// settings dialog call it; what stands behind it (an MPRIS service here) is none of their business.
class MediaKeyHook {
public:
    virtual ~MediaKeyHook() = default;
    // Both give whether the hook is in the state asked for afterwards; setting a set hook or removing
    // a removed one does nothing and succeeds.
    virtual bool SetMMShellHook() = 0;
    virtual bool UnSetMMShellHook() = 0;

protected:
    MediaKeyHook() = default;
    MediaKeyHook(const MediaKeyHook&) = default;
    MediaKeyHook& operator=(const MediaKeyHook&) = default;
};

} // namespace velmora
