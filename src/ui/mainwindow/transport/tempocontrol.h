#pragma once

#include <QObject>
#include <cstdint>

namespace velmora {

class TfmMain;
struct TransportState;

// The sample rate that plays a file of origFreq Hz at rateFactor: rounded, halves to even.
std::uint32_t RateFreq(std::uint32_t origFreq, double rateFactor);

// One slider for the book's tempo, pitch or playback rate (the up/down control's Tag says which), with
// the mappings both ways, and Speed Up / Slow Down.
class TempoControl : public QObject {
    Q_OBJECT
public:
    explicit TempoControl(TfmMain& fm);

    void ssPlaybackTempoAndPitchChange();
    void SetTempoSlider(double Factor);
    void SetPitchSlider(double Semitones);
    void SetRateSlider(double Factor);
    void sudTempoAndPitchControlsUpButtonClick();
    void sudTempoAndPitchControlsDownButtonClick();
    void miSpeedUpClick();
    void miSlowDownClick();
    // The book's stored tempo, pitch and rate in the transport state and on the slider and its label,
    // without storing anything: for when a change could not be stored.
    void ShowStoredSettings(double tempo, double semitones, double rate);

    bool TempoSliderSetByProgram = false;

private:
    void SetTempoSliderQuantity(int tag);
    void SetSliderByProgram(int value);
    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
