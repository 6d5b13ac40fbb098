/*
 * Keeps a horizontal QSlider from repainting when a value change leaves its thumb on the same
 * pixels, and maps pointer positions to values and to sides of the thumb. Each paint records where
 * the style drew the thumb, and relearns the thumb's path from the style when the path's
 * prediction disagrees. sliderChange asks PlacedThumb where the thumb would stand at the new
 * position and skips the base handling when that matches the painted rect. Events that can change
 * the layout, and every slider change but a value change, drop the path, so the next paint learns
 * it again.
 */
#include "ui/kit/skinsliderbase.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace velmora {

SkinSliderBase::SkinSliderBase(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // OnChange follows every change of the stored value, whether set by program or by the user.
    connect(this, &QAbstractSlider::valueChanged, this, &SkinSliderBase::OnChange);
}

void SkinSliderBase::sliderChange(SliderChange change) {
    // Returning before QSlider::sliderChange skips the base handling of the change; without a
    // usable path the style's own thumb rect is compared instead.
    if (change == SliderValueChange && m_paintedThumb.isValid()) {
        const QRect placed = PlacedThumb();
        if ((placed.isValid() ? placed : ThumbRect()) == m_paintedThumb) {
            return; // the same picture: the groove and the thumb stand where they were drawn
        }
    }
    // A change of range, orientation or appearance drops the path; a value change alone keeps it.
    if (change != SliderValueChange) {
        m_path.valid = false;
    }
    QSlider::sliderChange(change);
}

void SkinSliderBase::paintEvent(QPaintEvent* event) {
    // This rect is what sliderChange compares against, and what PlacedThumb moves along the axis.
    m_paintedThumb = ThumbRect();
    if (PlacedThumb() != m_paintedThumb) {
        LearnThumbPath();
    }
    QSlider::paintEvent(event);
}

bool SkinSliderBase::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Polish:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
        m_path.valid = false; // the style may lay the thumb out differently now
        break;
    default:
        break;
    }
    return QSlider::event(event);
}

void SkinSliderBase::LearnThumbPath() {
    m_path.valid = false;
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // A range with one value or none has no travel to learn: the path stays invalid and
    // sliderChange asks the style each time.
    if (opt.minimum >= opt.maximum) {
        return;
    }
    // Changes opt in place, so each later call sees the position set by the one before.
    const auto thumbAt = [&](int position) {
        opt.sliderPosition = position;
        opt.sliderValue = position;
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    };
    const QRect atMinimum = thumbAt(opt.minimum);
    const QRect atMaximum = thumbAt(opt.maximum);
    const bool horizontal = opt.orientation == Qt::Horizontal;
    const int first = horizontal ? atMinimum.x() : atMinimum.y();
    const int last = horizontal ? atMaximum.x() : atMaximum.y();
    ThumbPath path;
    path.size = size();
    path.minimum = opt.minimum;
    path.maximum = opt.maximum;
    path.upsideDown = opt.upsideDown;
    path.orientation = opt.orientation;
    // The styles place the thumb at sliderPositionFromValue over its travel; the far end of the travel
    // is where the thumb stands at the largest value (the smallest when drawn upside down).
    path.origin = opt.upsideDown ? last : first;
    path.span = opt.upsideDown ? first - last : last - first;
    // One rect moved along the axis can stand for every position only when both end rects have the
    // same size on the same cross line.
    path.valid = path.span >= 0 && atMinimum.size() == atMaximum.size() &&
                 (horizontal ? atMinimum.y() == atMaximum.y() : atMinimum.x() == atMaximum.x());
    if (!path.valid) {
        return;
    }
    m_path = path;
    // Trusted only when it puts the thumb exactly where the style does: where it was just drawn, and
    // at a value between.
    const int between = opt.minimum + (opt.maximum - opt.minimum) / 3;
    const int along = path.origin + QStyle::sliderPositionFromValue(opt.minimum, opt.maximum, between,
                                                                    path.span, path.upsideDown);
    const QRect atBetween = thumbAt(between);
    if (PlacedThumb() != m_paintedThumb || (horizontal ? atBetween.x() : atBetween.y()) != along) {
        m_path.valid = false;
    }
}

QRect SkinSliderBase::PlacedThumb() const {
    // Horizontal: larger values lie to the left when inverted appearance and right-to-left layout
    // differ; vertical: larger values lie at the top unless the appearance is inverted.
    const bool upsideDown = orientation() == Qt::Horizontal
                                ? invertedAppearance() != (layoutDirection() == Qt::RightToLeft)
                                : !invertedAppearance();
    // Any change of size, range, orientation or direction since the path was learned makes the
    // prediction unusable; the empty rect sends sliderChange to the style.
    if (!m_path.valid || !m_paintedThumb.isValid() || m_path.size != size() || m_path.minimum != minimum() ||
        m_path.maximum != maximum() || m_path.orientation != orientation() ||
        m_path.upsideDown != upsideDown) {
        return {};
    }
    const int along = m_path.origin + QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(),
                                                                      m_path.span, upsideDown);
    QRect placed = m_paintedThumb;
    if (orientation() == Qt::Horizontal) {
        placed.moveLeft(along);
    } else {
        placed.moveTop(along);
    }
    return placed;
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
    // Kept at least 1 for a thumb as long as the groove. Example: groove at 0 and 110 long, thumb
    // 10 long: span 100, and a pointer at x 55 gives offset 50, the middle of the range.
    const int span = qMax(1, grooveLength - thumbLength);
    const int offset = (horizontal ? pos.x() : pos.y()) - grooveStart - thumbLength / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, opt.upsideDown);
}

// Returns -1, 0 or +1 for a pointer before, on or beyond the thumb in the direction of larger
// values; a pointer on the thumb's edge counts as on it.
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
