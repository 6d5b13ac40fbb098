/*
 * Scales designed rectangles to the fonts in use. Apply takes the largest ratio of each control's
 * minimum size hint to its designed size, across and down separately, rounds it up to an eighth
 * and places every control at its scaled rectangle.
 */
#include "ui/dialogs/designlayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace velmora {

void DesignLayout::Add(QWidget* widget, const QRect& design) {
    m_items.append({widget, design});
}

namespace {

// Whole eighths, so that a pixel more of a caption does not shift every control.
double InEighths(double scale) {
    // For example 1.3 gives ceil(10.4) / 8 = 1.375.
    return std::ceil(scale * 8.0) / 8.0;
}

int Scale(int designValue, double scale) {
    // Rounds to the nearest pixel, so 16 at 1.375 becomes 22.
    return static_cast<int>(std::lround(designValue * scale));
}

} // namespace

void DesignLayout::Apply() {
    double scaleX = 1.0;
    double scaleY = 1.0;
    for (const Item& item : m_items) {
        // Controls already deleted leave a null QPointer and are skipped in both passes.
        if (!item.widget)
            continue;
        item.widget->ensurePolished();
        const QSize needed = item.widget->minimumSizeHint();
        // Invalid hints and empty designs leave the factors alone; both start at 1, so the design
        // is never shrunk.
        if (needed.isValid() && item.design.width() > 0 && item.design.height() > 0) {
            scaleX = std::max(scaleX, double(needed.width()) / item.design.width());
            scaleY = std::max(scaleY, double(needed.height()) / item.design.height());
        }
    }
    m_scaleX = InEighths(scaleX);
    m_scaleY = InEighths(scaleY);
    for (const Item& item : m_items) {
        if (item.widget)
            item.widget->setGeometry(Scaled(item.design));
    }
}

QRect DesignLayout::Scaled(const QRect& design) const {
    return {Scale(design.left(), m_scaleX), Scale(design.top(), m_scaleY), Scale(design.width(), m_scaleX),
            Scale(design.height(), m_scaleY)};
}

} // namespace velmora
