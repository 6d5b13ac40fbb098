#pragma once

#include <QObject>
#include <cstdint>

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
    // The track bar's OnChange: runs stbVolumeChange unless the value comes from SetVolumeValue.
    void stbVolumeNotified();
    // Sets the track bar's value as the program does. stbVolumeChange runs within this call rather than
    // from the bar's notification, which Qt delivers: a failure to store the volume then ends the
    // command that set it, not only the notification.
    void SetVolumeValue(int value);
    void SetMuteState(bool Muted);
    void ssbtMuteClick();
    void miMuteClick();
    void miVolumeUpClick();
    void miVolumeDownClick();
    bool IsFadeRunning() const;
    int FadeVolume() const;
    // Muting is the down state of ssbtMute.
    bool IsMuted() const;
    // The book's stored volume and the mute preference on the controls, in VolumePercent and on a
    // stream, without storing anything: for when a change could not be stored.
    void ShowStoredVolume(std::int32_t volume);

private:
    void SaveMuteState(bool muted);
    bool m_settingValue = false;
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
