#pragma once

#include <QObject>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// The position slider (drag shows a seek label, release seeks), the three relative jumps and the
// count-down toggle. Every seek is stored at once as the book's position.
class SeekControl : public QObject {
    Q_OBJECT
public:
    explicit SeekControl(TfmMain& fm);

    void ssTrackPosChange();
    void ssTrackPosChanged();
    void miBackClick();
    void miForwardClick();
    void miSkipCommercialsClick();
    void miCountdownModeClick();
    void sslProgressTimeClick();
    bool CountdownMode() const;

private:
    enum class Bound { AtLeastZero, BelowEnd };
    void JumpRelative(std::int64_t deltaMs, Bound bound);
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
