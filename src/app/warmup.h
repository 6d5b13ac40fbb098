#pragma once

#include <future>

namespace velmora {

// What the window's first paint needs and what needs nothing of the window, done on a thread of its own
// from the first instant of the start (of a first instance only: a later launch never needs it), so that the
// window's thread finds it done: the font configuration (the desktop's XML files, read before the first text
// is measured), the skins, the icons' drawings, Qt's image format plugins and its icon engine plugins (the
// skins' SVG images). Whatever the window's thread asks for before it is done, it waits for or does itself;
// the result is the same. Waits for the thread when it goes.
class StartWarmUp {
public:
    StartWarmUp();
    ~StartWarmUp();
    // Until the work is done; at once when it is.
    void Wait();
    StartWarmUp(const StartWarmUp&) = delete;
    StartWarmUp& operator=(const StartWarmUp&) = delete;

private:
    std::future<void> m_done;
};

} // namespace velmora
