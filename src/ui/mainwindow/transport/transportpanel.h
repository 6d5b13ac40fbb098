#pragma once

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <optional>

namespace velmora {

class SkinSlider;
class SkinTrackBar;

// A label that reports clicks (the time label toggles count-down mode).
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The time label. Its text changes every second while playing, so it keeps one fixed size, wide enough
// for any time under a day with its sign: a new text then repaints the label alone, where a label that
// may change its size has the whole panel laid out again. A longer text (a file of a day or more)
// widens it when it is painted. On a display of one plain colour it paints its own background.
//
// A time is drawn from glyphs looked up once per font: laying the text out again every second (font
// matching, shaping) cost more than the rest of the paint. It looks exactly as QLabel draws it; any
// other text, a disabled or selectable label or one whose text would not fit is left to QLabel.
class TimeLabel : public ClickLabel {
    Q_OBJECT
public:
    using ClickLabel::ClickLabel;

    // Off: every text is laid out and drawn by QLabel, as any label's (the picture to compare with).
    void SetGlyphCacheEnabled(bool enabled);
    bool GlyphCacheEnabled() const { return m_glyphCacheEnabled; }
    // How many paints drew the text from the cached glyphs.
    int PaintsFromGlyphs() const { return m_paintsFromGlyphs; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QString WidestText();
    void FitSize();
    // Draws the text as QLabel would, from the cached glyphs; false (nothing drawn) when it cannot.
    bool PaintFromGlyphs(std::optional<QPainter>& painter);
    bool PrepareGlyphs();

    bool m_glyphCacheEnabled = true;
    int m_paintsFromGlyphs = 0;
    // The glyphs of "0123456789:-" in the label's font, and where the first one's baseline starts in
    // the text rectangle they were measured for.
    QFont m_glyphFont;
    bool m_glyphsUsable = false;
    QRawFont m_rawFont;
    std::array<quint32, 12> m_glyphIndexes{};
    std::array<qreal, 12> m_advances{};
    QRect m_originRect;
    QPointF m_origin;
    QRectF m_lineBox; // the line's top, left and height; its width is the text's
};

// The two-button up/down control that switches the quantity the tempo slider shows. Its Tag is the
// shown quantity: 0 tempo, 1 pitch, 2 playback rate.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }
signals:
    void OnUpButtonClick();
    void OnDownButtonClick();

private:
    QToolButton* m_up;
    QToolButton* m_down;
    int m_tag = 0;
};

// spControls, the transport panel of the main window: the controls only, laid out; the behaviour lives
// in Transport, SeekControl, VolumeControl and TempoControl. Every control carries its name as its
// objectName.
class TransportPanel : public QWidget {
    Q_OBJECT
public:
    explicit TransportPanel(QWidget* parent = nullptr);

    // Play/pause, previous, stop, next: buttons that show their actions (setDefaultAction).
    QToolButton* ssbtPlayPause;
    QToolButton* ssbtPrev;
    QToolButton* ssbtStop;
    QToolButton* ssbtNext;

    SkinSlider* ssTrackPos;     // position in whole seconds; disabled at design
    QLabel* sslNowPlaying;      // file name, or "Velmora 1.6"
    TimeLabel* sslProgressTime; // "0:00:00" at design; bold, large
    QLabel* sslBitrate;         // hidden at design
    QLabel* sslSampleRate;      // hidden at design
    QLabel* sslChannels;        // hidden at design
    QLabel* sslTrackPos;        // "Seek to …", shown only while seeking, in place of the three above

    SkinTrackBar* stbVolume; // 0..100, value 100 at design
    QLabel* sslVolume;       // "Volume: 100%"
    QToolButton* ssbtMute;   // checkable: down = muted
    QToolButton* ssbtTimer;  // checkable: down = the sleep timer is armed

    QToolButton* ssbtRunPellmoor; // the download tool: shows actRunPellmoor once the window binds it

    SkinSlider* ssPlaybackTempoAndPitch; // 0..200, 100 at design, Increment 25
    QLabel* sslPlaybackTempoAndPitch;    // "Tempo: original"
    UpDownControl* sudTempoAndPitchControls;

    // Play/pause image: 0 while stopped or paused (play), 1 while playing (pause).
    void SetPlayPauseImage(int index);
    int PlayPauseImage() const { return m_playPauseImage; }

signals:
    // A click on a free spot of the panel.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_playPauseImage = 0;
};

} // namespace velmora
