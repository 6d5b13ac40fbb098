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
    // The stream's position on the slider and the time label, the stream details in place of the seek
    // label: for when a seek could not be stored. Nothing while no stream plays or the thumb is held.
    void ShowStreamPosition();

private:
    enum class Bound { AtLeastZero, BelowEnd };
    void JumpRelative(std::int64_t deltaMs, Bound bound);
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
