#pragma once

#include <QPoint>
#include <QRect>
#include <QSlider>

namespace velmora {

// What the skinned slider and the skinned track bar share: an integer range and value under the names
// the program uses, and one change notification.
//
// OnChange is raised for every change of the stored value, whoever makes it: SetValue, a range change
// that pulls the value inside, or the user. It is not raised when a setting leaves the value where it
// was. A handler may set the value again from inside OnChange: the nested setting notifies once if it
// changes the value and not at all if it does not, so a handler that settles on a value ends the chain.
class SkinSliderBase : public QSlider {
    Q_OBJECT

public:
    explicit SkinSliderBase(QWidget* parent = nullptr);

    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }
    int Value() const { return value(); }
    // A maximum below the minimum is raised to it; the value is clamped into the new range.
    void SetMinValue(int minValue) { setMinimum(minValue); }
    void SetMaxValue(int maxValue) { setMaximum(maxValue); }
    // Clamps to MinValue..MaxValue; raises OnChange only when the stored value changes.
    void SetValue(int value) { setValue(value); }

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // The thumb's rectangle in widget coordinates, as the current style draws it.
    QRect ThumbRect() const;
    // The value whose thumb would be centred on the point (clamped to the range).
    int ValueAt(QPoint pos) const;

signals:
    void OnChange();

protected:
    // A new value repaints the slider only when the thumb moves on screen: the position slider of a
    // long file keeps its thumb on one pixel for many seconds while its value follows the playback.
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

    // -1 when the point lies beside the thumb on the side of smaller values, +1 on the side of larger
    // values, 0 on the thumb itself (or level with it, across the track).
    int PointerSide(QPoint pos) const;

private:
    // The thumb's path as the style lays it out for one geometry and range, learnt when the slider is
    // painted: where the thumb stands at the smallest value and how far it travels. A new value is
    // then placed without building a style option and asking the style, once a second while playing.
    struct ThumbPath {
        bool valid = false;
        QSize size;
        int minimum = 0;
        int maximum = 0;
        bool upsideDown = false;
        Qt::Orientation orientation = Qt::Horizontal;
        int origin = 0;
        int span = 0;
    };
    void LearnThumbPath();
    // The thumb's rectangle for the slider's position from the learnt path; an invalid one when the
    // path does not hold for the slider as it is now.
    QRect PlacedThumb() const;

    QRect m_paintedThumb; // where the thumb was drawn last; none before the first paint
    ThumbPath m_path;
};

} // namespace velmora
