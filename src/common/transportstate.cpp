/*
 * Maps each PendingAction to its flag and reports whether any flag is raised. This lets the stop
 * handling raise, test and clear flags by action value instead of by field name.
 */
#include "common/transportstate.h"

namespace velmora {

// Returns a reference, so callers both read and set through it. Stop, and any value cast from
// outside the enum, falls through to StopRequested.
bool& PendingActions::Flag(PendingAction action) {
    switch (action) {
    case PendingAction::Previous:
        return PrevRequested;
    case PendingAction::Next:
        return NextRequested;
    case PendingAction::PlayIndex:
        return PlayIndexRequested;
    case PendingAction::SwitchAbook:
        return SwitchAbookRequested;
    case PendingAction::CreateNew:
        return CreateNewRequested;
    case PendingAction::DeleteAbook:
        return DeleteAbookRequested;
    case PendingAction::Import:
        return ImportRequested;
    case PendingAction::PlayFiles:
        return PlayFilesRequested;
    case PendingAction::Stop:
        break;
    }
    return StopRequested;
}

bool PendingActions::AnyRaised() const {
    return PrevRequested || NextRequested || PlayIndexRequested || SwitchAbookRequested ||
           CreateNewRequested || DeleteAbookRequested || ImportRequested || PlayFilesRequested ||
           StopRequested;
}

} // namespace velmora
