#pragma once

#include <QList>
#include <QPointer>
#include <QRect>

class QWidget;

namespace velmora {

// A dialog's controls at their designed places. The designed sizes fit captions in a small 8-point
// interface font; the desktop's font is often wider and taller, so the whole design is scaled by the
// least factor at which every caption and field fits, the way a form follows a larger system font.
// Across and down are scaled apart (a taller font need not widen the dialog as much); each dialog's sizing
// rule, which takes widths from lefts and widths and heights from tops and heights, is kept.
class DesignLayout {
public:
    void Add(QWidget* widget, const QRect& design);
    // Places every control for the current font and style.
    void Apply();
    // The factors used, 1 at the least.
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }
    QRect Scaled(const QRect& design) const;

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect design;
    };
    QList<Item> m_items;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};

} // namespace velmora
