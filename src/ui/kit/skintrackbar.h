#pragma once

#include "ui/kit/skinsliderbase.h"

namespace velmora {

// The skinned track bar (the volume). A press anywhere on it puts the thumb under the pointer, and the
// thumb follows the pointer while the button is held; the wheel moves it as on any slider. It never takes the
// keyboard focus, so the arrow keys stay free for the menu shortcuts. OnChange (from SkinSliderBase) is
// raised for every change of the value, from the program or the user, and only for a real change.
class SkinTrackBar : public SkinSliderBase {
    Q_OBJECT

public:
    explicit SkinTrackBar(QWidget* parent = nullptr);

    // A free integer for the owner's use (the volume to come back to after unmuting).
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The release will not come: the drag ends here.
    void EndDrag();

    int m_tag = 0;
    bool m_dragging = false;
};

} // namespace velmora
