#pragma once

#include "ui/kit/skinsliderbase.h"

#include <QSet>
#include <QTimer>

namespace velmora {

// The skinned slider of the transport panel (position, tempo/pitch/rate).
//
// Notifications:
// - OnChange (from SkinSliderBase): every change of the stored value, from the program or the user.
//   Setting the value by program never raises OnChanged, even in the middle of a user interaction.
// - OnChanged: once at the end of every user interaction (thumb released, mouse released after a
//   click on the track, step key released), whether or not the interaction changed the value. An
//   interaction cut short (the slider disabled or hidden, a modal dialog taking the mouse and keys, or
//   the focus lost while a key is held) ends there and raises OnChanged too, so a listener never waits
//   for an end that cannot come.
//
// User interactions:
// - dragging the thumb: OnChange for every value it passes through;
// - a left click on the track: one step towards the pointer to the neighbouring multiple of Increment
//   (from 12 with Increment 5: to 15 or to 5), repeated every TrackRepeatMs while the button is held,
//   until the thumb reaches the pointer or the end of the range;
// - keys: the arrows step by 1, Page Up/Page Down by Increment, Home/End go to the ends; a held key
//   is one interaction however often it repeats.
// The mouse wheel is left to the parent, so that scrolling over the panel never moves the slider.
class SkinSlider : public SkinSliderBase {
    Q_OBJECT

public:
    static constexpr int TrackRepeatMs = 400;

    explicit SkinSlider(QWidget* parent = nullptr);

    int Increment() const { return m_increment; }
    // Values below 1 count as 1.
    void SetIncrement(int increment);

    // Whether a user interaction is under way (between its start and OnChanged).
    bool InInteraction() const { return m_interaction != Interaction::None; }

signals:
    void OnChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Interaction { None, Thumb, Track, Keys };

    void StepTowardsPointer();
    void RepeatTrackStep();
    void EndInteraction();

    int m_increment = 1;
    Interaction m_interaction = Interaction::None;
    int m_trackDirection = 0; // +1 towards larger values, -1 towards smaller ones
    QPoint m_pointer;
    QPoint m_grabOffset;
    QTimer m_trackRepeat;
    QSet<int> m_heldKeys;
};

// The keys that step a slider: arrows, Page Up/Down, Home and End.
bool IsSliderStepKey(int key);

} // namespace velmora
