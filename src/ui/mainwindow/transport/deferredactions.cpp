/*
 * Deferred transport actions: each handler sits in a fixed array slot indexed by its action's enum
 * value. At a stop, RunFirstRaised scans the caller's flags in enum order and clears the first one
 * raised before running its handler. Run calls one handler directly. Book-end handlers accumulate
 * and all run in registration order. An out-of-range action makes at() throw std::out_of_range.
 */
#include "ui/mainwindow/transport/deferredactions.h"

#include <utility>

namespace velmora {

void DeferredActions::Register(PendingAction action, Handler handler) {
    m_handlers.at(static_cast<std::size_t>(action)) = std::move(handler);
}

bool DeferredActions::IsRegistered(PendingAction action) const {
    return static_cast<bool>(m_handlers.at(static_cast<std::size_t>(action)));
}

bool DeferredActions::RunFirstRaised(PendingActions& pending) const {
    // One action per stop: a flag raised by a second command during the same fade-out waits for the
    // next stop.
    for (int i = 0; i < PendingActionCount; ++i) {
        const auto action = static_cast<PendingAction>(i);
        bool& flag = pending.Flag(action);
        if (!flag) {
            continue;
        }
        // Lowered before the handler runs, so a handler that raises the same flag again leaves it
        // for the next stop.
        flag = false;
        if (const Handler& handler = m_handlers.at(static_cast<std::size_t>(i))) {
            handler();
        }
        // True even when no handler was registered: the raised flag was still consumed.
        return true;
    }
    return false;
}

bool DeferredActions::Run(PendingAction action) const {
    const Handler& handler = m_handlers.at(static_cast<std::size_t>(action));
    if (!handler) {
        return false;
    }
    handler();
    return true;
}

void DeferredActions::OnBookEnded(Handler handler) {
    // Duplicates are kept, so registering one twice runs it twice.
    m_bookEnded.push_back(std::move(handler));
}

void DeferredActions::BookEnded() const {
    for (const Handler& handler : m_bookEnded) {
        handler();
    }
}

} // namespace velmora
