#pragma once

#include <QObject>

namespace velmora {

class TfmMain;
struct TransportState;

// The book's volume on the track bar, mute (a preference), Volume Up/Down, and the sleep timer's fade
// value that replaces the volume while the fade runs.
class VolumeControl : public QObject {
    Q_OBJECT
public:
    explicit VolumeControl(TfmMain& fm);

    void stbVolumeChange();
    void SetMuteState(bool Muted);
    void ssbtMuteClick();
    void miMuteClick();
    void miVolumeUpClick();
    void miVolumeDownClick();
    bool IsFadeRunning() const;
    int FadeVolume() const;
    // Muting is the down state of ssbtMute.
    bool IsMuted() const;

private:
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
