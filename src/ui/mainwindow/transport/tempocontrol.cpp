#include "ui/mainwindow/transport/tempocontrol.h"

#include "common/commonfuncs.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/kit/skinslider.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transportpanel.h"

#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {

constexpr int kTagTempo = 0;
constexpr int kTagPitch = 1;
constexpr int kTagRate = 2;

bool StreamExists() {
    return PlaybackState == psStarting || PlaybackState == psPlaying || PlaybackState == psPaused;
}

// "%.2fX" inside "%s speed up" or "%s brake". QString::asprintf ignores the locale, so the decimal
// point is always "." as everywhere else in the program.
QString FactorText(double f, bool faster) {
    const QString factor = QString::asprintf("%.2fX", f);
    return faster ? QStringLiteral("%1 speed up").arg(factor) : QStringLiteral("%1 brake").arg(factor);
}

// The slider position for a value. The slider would clamp it to its range all the same; clamping
// first keeps a wild stored value (0, a negative or huge factor) clear of the integer conversion.
int SliderPos(double pos, int minValue, int maxValue) {
    if (std::isnan(pos)) {
        return (minValue + maxValue) / 2;
    }
    return static_cast<int>(
        RoundHalfEven(std::clamp(pos, static_cast<double>(minValue), static_cast<double>(maxValue))));
}

} // namespace

std::uint32_t RateFreq(std::uint32_t origFreq, double rateFactor) {
    const std::int64_t hz = RoundHalfEven(static_cast<double>(origFreq) * rateFactor);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(hz, 0, UINT32_MAX));
}

TempoControl::TempoControl(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {}

void TempoControl::ssPlaybackTempoAndPitchChange() {
    TransportPanel& panel = *m_fm.spControls;
    const SkinSlider& slider = *panel.ssPlaybackTempoAndPitch;
    const int minValue = slider.MinValue();
    const int maxValue = slider.MaxValue();
    const int middle = minValue + (maxValue - minValue) / 2;
    const int v = slider.Value();
    const int tag = panel.sudTempoAndPitchControls->Tag();

    // The value always comes from the slider, so a stored value between two positions is replaced by
    // the slider's; the step sizes are 0.01 of tempo, 0.1 semitone and 0.02 of rate.
    if (tag == kTagTempo || tag == kTagRate) {
        const int quarterOrHalf = (maxValue - minValue) / (tag == kTagTempo ? 2 : 4);
        QString text = QStringLiteral("original");
        double factor = 1.0;
        if (v != middle) {
            // Written as one division so that 1.07 is the double nearest 1.07.
            const double f = static_cast<double>(std::abs(v - middle) + quarterOrHalf) / quarterOrHalf;
            text = FactorText(f, v > middle);
            // The label shows the slowing factor; the stream gets its inverse.
            factor = v > middle ? f : 1.0 / f;
        }
        if (tag == kTagTempo) {
            m_state.Player.TempoFactor = factor;
            panel.sslPlaybackTempoAndPitch->setText(QStringLiteral("Tempo: %1").arg(text));
        } else {
            m_state.Player.RateFactor = factor;
            panel.sslPlaybackTempoAndPitch->setText(QStringLiteral("Playback rate: %1").arg(text));
        }
    } else {
        // The same divisor on both sides of the middle; one division keeps -1.5 exactly -1.5.
        m_state.Player.PitchSemitones = static_cast<double>(v - middle) * 10.0 / (maxValue - middle);
        QString text = QStringLiteral("original");
        if (m_state.Player.PitchSemitones > 0) {
            text =
                QStringLiteral("%1 semitones").arg(QString::asprintf("+%.1f", m_state.Player.PitchSemitones));
        } else if (m_state.Player.PitchSemitones < 0) {
            text =
                QStringLiteral("%1 semitones").arg(QString::asprintf("%.1f", m_state.Player.PitchSemitones));
        }
        panel.sslPlaybackTempoAndPitch->setText(QStringLiteral("Pitch: %1").arg(text));
    }

    if (TempoSliderSetByProgram) {
        // Positioned for a stored value or a switch of quantity: shown, neither stored nor applied.
        TempoSliderSetByProgram = false;
        return;
    }

    switch (tag) {
    case kTagTempo:
        Library(*dmMain).StoreTempo(m_state.Player.CurAbookID, m_state.Player.TempoFactor);
        if (StreamExists()) {
            SetTempo(m_state.Player.Channel, m_state.Player.TempoFactor);
        }
        break;
    case kTagPitch:
        Library(*dmMain).StorePitch(m_state.Player.CurAbookID, m_state.Player.PitchSemitones);
        if (StreamExists()) {
            SetPitch(m_state.Player.Channel, m_state.Player.PitchSemitones);
        }
        break;
    default:
        Library(*dmMain).StorePlaybackRate(m_state.Player.CurAbookID, m_state.Player.RateFactor);
        if (StreamExists()) {
            SetFreq(m_state.Player.Channel, RateFreq(m_state.Player.OrigFreq, m_state.Player.RateFactor));
        }
        break;
    }
}

void TempoControl::SetSliderByProgram(int value) {
    TempoSliderSetByProgram = true;
    m_fm.spControls->ssPlaybackTempoAndPitch->SetValue(value);
    // Lowered also when the value was already there and no change handler ran.
    TempoSliderSetByProgram = false;
}

void TempoControl::SetTempoSlider(double Factor) {
    const SkinSlider& slider = *m_fm.spControls->ssPlaybackTempoAndPitch;
    const int minValue = slider.MinValue();
    const int maxValue = slider.MaxValue();
    const int middle = (minValue + maxValue) / 2;
    const double half = (maxValue - minValue) / 2.0;
    double pos = middle;
    if (Factor > 1.0) {
        pos = middle + static_cast<double>(RoundHalfEven((Factor - 1.0) * half));
    } else if (Factor != 1.0) {
        pos = middle - static_cast<double>(RoundHalfEven((1.0 / Factor - 1.0) * half));
    }
    SetSliderByProgram(SliderPos(pos, minValue, maxValue));
}

void TempoControl::SetRateSlider(double Factor) {
    const SkinSlider& slider = *m_fm.spControls->ssPlaybackTempoAndPitch;
    const int minValue = slider.MinValue();
    const int maxValue = slider.MaxValue();
    const int middle = (minValue + maxValue) / 2;
    const double quarter = (maxValue - minValue) / 4.0;
    double pos = middle;
    if (Factor > 1.0) {
        pos = middle + static_cast<double>(RoundHalfEven((Factor - 1.0) * quarter));
    } else if (Factor != 1.0) {
        pos = middle - static_cast<double>(RoundHalfEven((1.0 / Factor - 1.0) * quarter));
    }
    SetSliderByProgram(SliderPos(pos, minValue, maxValue));
}

void TempoControl::SetPitchSlider(double Semitones) {
    const SkinSlider& slider = *m_fm.spControls->ssPlaybackTempoAndPitch;
    const int minValue = slider.MinValue();
    const int maxValue = slider.MaxValue();
    const int middle = (minValue + maxValue) / 2;
    double pos = middle;
    if (Semitones > 0) {
        pos = (maxValue - middle) * Semitones / 10.0 + middle;
    } else if (Semitones < 0) {
        pos = (middle - minValue) * Semitones / 10.0 + middle;
    }
    SetSliderByProgram(SliderPos(pos, minValue, maxValue));
}

void TempoControl::SetTempoSliderQuantity(int tag) {
    TransportPanel& panel = *m_fm.spControls;
    panel.sudTempoAndPitchControls->SetTag(tag);
    // A click on the track steps 0.25 of tempo, 1 semitone or 1.0 of rate; the points mark the steps.
    SkinSlider& slider = *panel.ssPlaybackTempoAndPitch;
    const int increment = tag == kTagTempo ? 25 : tag == kTagPitch ? 10 : 50;
    slider.SetIncrement(increment);
    slider.setTickInterval(increment);
    switch (tag) {
    case kTagTempo:
        SetTempoSlider(m_state.Player.TempoFactor);
        break;
    case kTagPitch:
        SetPitchSlider(m_state.Player.PitchSemitones);
        break;
    default:
        SetRateSlider(m_state.Player.RateFactor);
        break;
    }
    // The label must name the new quantity even when the slider did not move.
    TempoSliderSetByProgram = true;
    ssPlaybackTempoAndPitchChange();
}

void TempoControl::ShowStoredSettings(double tempo, double semitones, double rate) {
    // What a stream plays with is changed only after it is stored, so the stream has them already.
    m_state.Player.TempoFactor = tempo;
    m_state.Player.PitchSemitones = semitones;
    m_state.Player.RateFactor = rate;
    SetTempoSliderQuantity(m_fm.spControls->sudTempoAndPitchControls->Tag());
}

void TempoControl::sudTempoAndPitchControlsUpButtonClick() {
    const int tag = m_fm.spControls->sudTempoAndPitchControls->Tag();
    SetTempoSliderQuantity(tag == kTagRate ? kTagTempo : tag + 1);
}

void TempoControl::sudTempoAndPitchControlsDownButtonClick() {
    const int tag = m_fm.spControls->sudTempoAndPitchControls->Tag();
    SetTempoSliderQuantity(tag == kTagTempo ? kTagRate : tag - 1);
}

void TempoControl::miSpeedUpClick() {
    TransportPanel& panel = *m_fm.spControls;
    SkinSlider& slider = *panel.ssPlaybackTempoAndPitch;
    if (panel.sudTempoAndPitchControls->Tag() == kTagTempo) {
        // A user change: the change handler stores and applies it.
        if (slider.Value() < slider.MaxValue()) {
            slider.SetValue(slider.Value() + 1);
        }
        return;
    }
    m_state.Player.TempoFactor = std::min(m_state.Player.TempoFactor + 0.01, 2.0);
    // Stored and applied even when the limit kept the value where it was.
    Library(*dmMain).StoreTempo(m_state.Player.CurAbookID, m_state.Player.TempoFactor);
    if (StreamExists()) {
        SetTempo(m_state.Player.Channel, m_state.Player.TempoFactor);
    }
}

void TempoControl::miSlowDownClick() {
    TransportPanel& panel = *m_fm.spControls;
    SkinSlider& slider = *panel.ssPlaybackTempoAndPitch;
    if (panel.sudTempoAndPitchControls->Tag() == kTagTempo) {
        if (slider.Value() > slider.MinValue()) {
            slider.SetValue(slider.Value() - 1);
        }
        return;
    }
    // One percent more of slowing, never beyond half speed.
    const double s = std::min(1.0 / m_state.Player.TempoFactor + 0.01, 2.0);
    m_state.Player.TempoFactor = 1.0 / s;
    Library(*dmMain).StoreTempo(m_state.Player.CurAbookID, m_state.Player.TempoFactor);
    if (StreamExists()) {
        SetTempo(m_state.Player.Channel, m_state.Player.TempoFactor);
    }
}

} // namespace velmora
