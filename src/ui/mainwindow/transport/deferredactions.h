#pragma once

#include "common/transportstate.h"

#include <array>
#include <functional>
#include <vector>

namespace velmora {

// The dispatcher of the deferred actions. The collaborator that owns an action registers its handler
// once; when the stream has stopped, the transport asks the dispatcher to carry out the first action
// raised. Raising a flag whose action has no handler yet only lowers it again at the stop.
class DeferredActions {
public:
    using Handler = std::function<void()>;

    // One handler per action; a second registration replaces the first.
    void Register(PendingAction action, Handler handler);
    bool IsRegistered(PendingAction action) const;
    // Lowers the first flag raised, in PendingAction's order, and runs its handler; false when no flag
    // was raised.
    bool RunFirstRaised(PendingActions& pending) const;
    // Carries out an action at once, for a command that found no stream to wait for (see
    // Transport::DeferOrRun); false when nobody has registered it.
    bool Run(PendingAction action) const;

    // Handlers run when a book has played to its end with the sleep timer set to fire then.
    void OnBookEnded(Handler handler);
    void BookEnded() const;

private:
    std::array<Handler, PendingActionCount> m_handlers{};
    std::vector<Handler> m_bookEnded;
};

} // namespace velmora
