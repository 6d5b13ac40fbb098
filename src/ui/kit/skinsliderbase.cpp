#include "ui/kit/skinsliderbase.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace velmora {

SkinSliderBase::SkinSliderBase(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::valueChanged, this, &SkinSliderBase::OnChange);
}

void SkinSliderBase::sliderChange(SliderChange change) {
    if (change == SliderValueChange && m_paintedThumb.isValid() && ThumbRect() == m_paintedThumb) {
        return; // the same picture: the groove and the thumb stand where they were drawn
    }
    QSlider::sliderChange(change);
}

void SkinSliderBase::paintEvent(QPaintEvent* event) {
    m_paintedThumb = ThumbRect();
    QSlider::paintEvent(event);
}

QRect SkinSliderBase::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

int SkinSliderBase::ValueAt(QPoint pos) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int thumbLength = horizontal ? thumb.width() : thumb.height();
    const int grooveStart = horizontal ? groove.x() : groove.y();
    const int grooveLength = horizontal ? groove.width() : groove.height();
    const int span = qMax(1, grooveLength - thumbLength);
    const int offset = (horizontal ? pos.x() : pos.y()) - grooveStart - thumbLength / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, opt.upsideDown);
}

int SkinSliderBase::PointerSide(QPoint pos) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int at = horizontal ? pos.x() : pos.y();
    const int first = horizontal ? thumb.left() : thumb.top();
    const int last = horizontal ? thumb.right() : thumb.bottom();
    int side = 0;
    if (at < first)
        side = -1;
    else if (at > last)
        side = 1;
    // upsideDown: larger values lie to the left (right-to-left) or at the top (vertical).
    return opt.upsideDown ? -side : side;
}

} // namespace velmora
