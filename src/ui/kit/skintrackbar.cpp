#include "ui/kit/skintrackbar.h"

#include <QMouseEvent>

namespace velmora {

SkinTrackBar::SkinTrackBar(QWidget* parent) : SkinSliderBase(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSingleStep(1);
}

void SkinTrackBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = true;
    setSliderDown(true);
    setValue(ValueAt(event->position().toPoint()));
}

void SkinTrackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    setValue(ValueAt(event->position().toPoint()));
}

void SkinTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = false;
    setSliderDown(false);
}

void SkinTrackBar::changeEvent(QEvent* event) {
    // Muting disables the bar; a drag in progress then gets no release.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        EndDrag();
    }
    SkinSliderBase::changeEvent(event);
}

bool SkinTrackBar::event(QEvent* event) {
    // A modal dialog (an Error box from the change handler, say) takes the mouse: the release goes to
    // it, and a bar still dragging would ignore the next press.
    if (event->type() == QEvent::WindowBlocked) {
        EndDrag();
    }
    return SkinSliderBase::event(event);
}

void SkinTrackBar::EndDrag() {
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
    setSliderDown(false);
}

} // namespace velmora
