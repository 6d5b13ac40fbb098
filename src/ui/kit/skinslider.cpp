#include "ui/kit/skinslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace velmora {

namespace {

// Floor division, so that values below zero step to multiples the same way as those above.
int FloorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

SkinSlider::SkinSlider(QWidget* parent) : SkinSliderBase(parent) {
    setSingleStep(1);
    setPageStep(m_increment);
    m_trackRepeat.setInterval(TrackRepeatMs);
    connect(&m_trackRepeat, &QTimer::timeout, this, &SkinSlider::RepeatTrackStep);
}

void SkinSlider::SetIncrement(int increment) {
    m_increment = qMax(1, increment);
    setPageStep(m_increment);
}

void SkinSlider::StepTowardsPointer() {
    // The neighbouring multiple in the pointer's direction: floor(v / inc) +/- 1, times inc.
    const qint64 target =
        (static_cast<qint64>(FloorDiv(value(), m_increment)) + m_trackDirection) * m_increment;
    setValue(static_cast<int>(std::clamp<qint64>(target, minimum(), maximum())));
}

void SkinSlider::RepeatTrackStep() {
    const int before = value();
    // Stop once the thumb has reached (or passed) the pointer, or can go no further.
    if (PointerSide(m_pointer) != m_trackDirection) {
        m_trackRepeat.stop();
        return;
    }
    StepTowardsPointer();
    if (value() == before)
        m_trackRepeat.stop();
}

void SkinSlider::EndInteraction() {
    if (m_interaction == Interaction::None)
        return;
    const Interaction ended = m_interaction;
    m_interaction = Interaction::None;
    m_trackRepeat.stop();
    m_heldKeys.clear();
    if (ended == Interaction::Thumb && isSliderDown())
        setSliderDown(false);
    emit OnChanged();
}

void SkinSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_interaction == Interaction::Thumb ||
        m_interaction == Interaction::Track) {
        event->ignore();
        return;
    }
    // A press ends a key interaction that is still held: one interaction at a time.
    EndInteraction();
    const QPoint pos = event->position().toPoint();
    const int side = PointerSide(pos);
    event->accept();
    if (side == 0) {
        // The thumb follows the pointer with the offset at which it was grabbed.
        m_interaction = Interaction::Thumb;
        m_grabOffset = pos - ThumbRect().center();
        setSliderDown(true);
        return;
    }
    m_interaction = Interaction::Track;
    m_trackDirection = side;
    m_pointer = pos;
    StepTowardsPointer();
    if (m_interaction == Interaction::Track) // a handler of OnChange may have disabled us meanwhile
        m_trackRepeat.start();
}

void SkinSlider::mouseMoveEvent(QMouseEvent* event) {
    switch (m_interaction) {
    case Interaction::Thumb:
        setValue(ValueAt(event->position().toPoint() - m_grabOffset));
        event->accept();
        break;
    case Interaction::Track:
        // The repeat follows the pointer while the button is held.
        m_pointer = event->position().toPoint();
        event->accept();
        break;
    default:
        event->ignore();
        break;
    }
}

void SkinSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton ||
        (m_interaction != Interaction::Thumb && m_interaction != Interaction::Track)) {
        event->ignore();
        return;
    }
    event->accept();
    EndInteraction();
}

void SkinSlider::keyPressEvent(QKeyEvent* event) {
    if (!IsSliderStepKey(event->key()) || m_interaction == Interaction::Thumb ||
        m_interaction == Interaction::Track) {
        QSlider::keyPressEvent(event);
        return;
    }
    m_interaction = Interaction::Keys;
    if (!event->isAutoRepeat())
        m_heldKeys.insert(event->key());
    QSlider::keyPressEvent(event);
}

void SkinSlider::keyReleaseEvent(QKeyEvent* event) {
    if (m_interaction != Interaction::Keys || event->isAutoRepeat() || !m_heldKeys.contains(event->key())) {
        QSlider::keyReleaseEvent(event);
        return;
    }
    event->accept();
    m_heldKeys.remove(event->key());
    if (m_heldKeys.isEmpty())
        EndInteraction();
}

void SkinSlider::focusOutEvent(QFocusEvent* event) {
    // The key release would go to another widget now.
    if (m_interaction == Interaction::Keys)
        EndInteraction();
    QSlider::focusOutEvent(event);
}

void SkinSlider::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void SkinSlider::hideEvent(QHideEvent* event) {
    EndInteraction();
    QSlider::hideEvent(event);
}

void SkinSlider::changeEvent(QEvent* event) {
    // A disabled widget gets no mouse or key release: the interaction ends now.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        EndInteraction();
    QSlider::changeEvent(event);
}

bool SkinSlider::event(QEvent* event) {
    // A modal dialog (an Error box from a change handler, say) takes the mouse and the keys: their
    // release goes to it.
    if (event->type() == QEvent::WindowBlocked)
        EndInteraction();
    return SkinSliderBase::event(event);
}

bool IsSliderStepKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace velmora
