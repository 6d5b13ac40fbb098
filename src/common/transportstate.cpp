#include "common/transportstate.h"

#include "common/commonfuncs.h"

#include <algorithm>

namespace velmora {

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

QDateTime TransportState::FadeStart() const {
    if (FadeStartTime.isValid()) {
        return FadeStartTime;
    }
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

int FadeVolumeAt(int volumePercent, const QDateTime& fadeStart, double slope, const QDateTime& now) {
    const std::int64_t ms = fadeStart.msecsTo(now);
    const std::int64_t minutes = (ms < 0 ? -ms : ms) / 60000;
    const std::int64_t value = volumePercent + RoundHalfEven(static_cast<double>(minutes) * slope);
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100));
}

} // namespace velmora
