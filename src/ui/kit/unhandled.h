#pragma once

#include <exception>
#include <utility>

class QString;
class QWidget;

namespace velmora {

// The program-wide handler for unhandled failures: a failure that no handler catches ends the current
// command with an Error box, and the program goes on. The application's notify, the command binder and
// the window's timers all report through it.
void ReportUnhandled(QWidget* owner, const std::exception& failure);
// The text such a box shows for the failure.
QString FailureText(const std::exception& failure);

// Runs a handler that Qt calls (a slot, a timer's timeout): a failure must never leave it, since Qt
// cannot carry an exception through its event loop.
template <class Handler> void RunReported(QWidget* owner, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& failure) {
        ReportUnhandled(owner, failure);
    }
}

} // namespace velmora
