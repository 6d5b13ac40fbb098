#include "ui/mainwindow/transport/transportpanel.h"

#include "ui/kit/chromeicons.h"
#include "ui/kit/skinslider.h"
#include "ui/kit/skintrackbar.h"

#include <QAction>
#include <QFontMetricsF>
#include <QFrame>
#include <QGlyphRun>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

namespace {

constexpr int PanelMargin = 10;
constexpr int SmallButton = 32;
constexpr int LargeButton = 44;

// The now-playing line: a long file name is shortened in the middle, where it matters least (the
// number and the extension stay readable), instead of widening the pane.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(area, static_cast<int>(alignment()), shown);
    }
};

QToolButton* MakeButton(QWidget* parent, const char* name, int size) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    // The images are drawn on 24- and 32-pixel grids.
    button->setIconSize(size >= LargeButton ? QSize(32, 32) : QSize(24, 24));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    return label;
}

// Secondary text: the stream details and the seek label, smaller and dimmer than the time.
void MakeSecondary(QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QString TimeLabel::WidestText() {
    return QStringLiteral("-00:00:00"); // any time under a day, counting down
}

bool TimeLabel::event(QEvent* event) {
    const bool handled = ClickLabel::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        FitSize();
        break;
    default:
        break;
    }
    return handled;
}

void TimeLabel::paintEvent(QPaintEvent* event) {
    // On the display's plain colour the label fills its own background: the display behind it (its
    // rounded, styled frame) is then not painted again with every second.
    const QWidget* display = parentWidget();
    const QBrush background = display ? display->palette().brush(display->backgroundRole()) : QBrush();
    const bool plain = background.style() == Qt::SolidPattern && background.isOpaque();
    const bool fill = plain || testAttribute(Qt::WA_OpaquePaintEvent);
    if (plain != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, plain);
        if (!plain) {
            update(); // once more, over the display's own background
        }
    }
    // A time of a day or more is the only text longer than the one the size was made for.
    if (text().size() > WidestText().size() &&
        fontMetrics().horizontalAdvance(text()) > contentsRect().width()) {
        FitSize(); // laid out again, and painted once more at the new size
    }
    // One painter for the background and the glyphs; QLabel's own paint brings its own.
    std::optional<QPainter> painter;
    if (fill) {
        painter.emplace(this);
        painter->fillRect(event->rect(), background);
    }
    if (!PaintFromGlyphs(painter)) {
        painter.reset();
        ClickLabel::paintEvent(event);
    }
}

void TimeLabel::SetGlyphCacheEnabled(bool enabled) {
    if (m_glyphCacheEnabled != enabled) {
        m_glyphCacheEnabled = enabled;
        update();
    }
}

namespace {

constexpr QLatin1StringView TimeCharacters("0123456789:-");

// The glyph slot of a character of a time, or -1 for any other character.
int TimeCharacterSlot(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    return u == u':' ? 10 : u == u'-' ? 11 : -1;
}

// What QLabel hands to the style for a single line of plain, left-to-right text.
int TextFlags(Qt::Alignment alignment) {
    return static_cast<int>(alignment) | Qt::TextForceLeftToRight;
}

} // namespace

bool TimeLabel::PrepareGlyphs() {
    const QFont current = font();
    if (current == m_glyphFont && m_rawFont.isValid()) {
        return m_glyphsUsable;
    }
    m_glyphFont = current;
    m_originRect = QRect();
    m_rawFont = QRawFont::fromFont(current);
    m_glyphsUsable = m_rawFont.isValid();
    for (qsizetype i = 0; m_glyphsUsable && i < TimeCharacters.size(); ++i) {
        const QChar c = TimeCharacters.at(i);
        // A character the font lacks would come from a fallback font, with its own metrics.
        const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(QString(c));
        if (!m_rawFont.supportsCharacter(c) || glyphs.size() != 1 || glyphs.first() == 0) {
            m_glyphsUsable = false;
            break;
        }
        const QList<QPointF> advances = m_rawFont.advancesForGlyphIndexes(glyphs);
        m_glyphIndexes[static_cast<std::size_t>(i)] = glyphs.first();
        m_advances[static_cast<std::size_t>(i)] = advances.isEmpty() ? 0 : advances.first().x();
    }
    if (m_glyphsUsable) {
        // Glyphs side by side are only right when the font moves no pair closer together (kerning) and
        // the shaper advances each as we do: every pair, laid out once, must measure the sum.
        QString pairs;
        qreal sum = 0;
        for (qsizetype a = 0; a < TimeCharacters.size(); ++a) {
            for (qsizetype b = 0; b < TimeCharacters.size(); ++b) {
                pairs += TimeCharacters.at(a);
                pairs += TimeCharacters.at(b);
                sum += m_advances[static_cast<std::size_t>(a)] + m_advances[static_cast<std::size_t>(b)];
            }
        }
        m_glyphsUsable = std::abs(QFontMetricsF(current).horizontalAdvance(pairs) - sum) < 0.01;
    }
    return m_glyphsUsable;
}

bool TimeLabel::PaintFromGlyphs(std::optional<QPainter>& painter) {
    const QString shown = text();
    if (!m_glyphCacheEnabled || shown.isEmpty() || !isEnabled() || wordWrap() ||
        (textInteractionFlags() &
         (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) ||
        (alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft || !pixmap().isNull() || !PrepareGlyphs()) {
        return false;
    }
    // The text rectangle as QLabel works it out: the contents less the margin, and the indent. A
    // negative indent on a frame means half an "x"; that case is QLabel's.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (indent() < 0 && frameWidth() > 0) {
        return false;
    }
    area.setLeft(area.left() + std::max(indent(), 0));

    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(shown.size());
    positions.reserve(shown.size());
    qreal x = 0;
    for (const QChar c : shown) {
        const int slot = TimeCharacterSlot(c);
        if (slot < 0) {
            return false;
        }
        glyphs.append(m_glyphIndexes[static_cast<std::size_t>(slot)]);
        positions.append(QPointF(x, 0));
        x += m_advances[static_cast<std::size_t>(slot)];
    }

    if (area != m_originRect) {
        // Where the line stands in the rectangle depends on the font and the rectangle only: it is
        // measured once, by the same layout that draws the text.
        const QFontMetricsF metrics(m_glyphFont);
        const QRectF bounds =
            metrics.boundingRect(QRectF(area), TextFlags(alignment()), QString(TimeCharacters.at(0)));
        m_origin = QPointF(bounds.left(), bounds.top() + metrics.ascent());
        m_lineBox = QRectF(bounds.left(), bounds.top(), 0, bounds.height());
        m_originRect = area;
    }
    // A text that would be clipped is drawn the way that clips it.
    if (!QRectF(area).contains(m_lineBox.adjusted(0, 0, x, 0))) {
        return false;
    }

    if (!painter) {
        painter.emplace(this);
    }
    // Glyphs of the label's own size are only the same picture where nothing scales them (a screen
    // of more than one device pixel per pixel lays the text out at its own size).
    if (devicePixelRatioF() != 1.0 || painter->deviceTransform().type() > QTransform::TxTranslate) {
        return false;
    }
    // Without a frame shape the program's style (Fusion, under the skin's style sheet, which draws any
    // border of its own with the background) has nothing to draw here: the time is drawn every second.
    if (frameShape() != QFrame::NoFrame) {
        drawFrame(&*painter);
    }
    painter->setPen(QPen(palette().brush(foregroundRole()), painter->pen().widthF()));
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter->drawGlyphRun(m_origin, run);
    ++m_paintsFromGlyphs;
    return true;
}

void TimeLabel::FitSize() {
    // What QLabel puts around a single line of text: the margins (the style's and the frame's), the
    // label's own margin on both sides and an indent when it has one. Its size hint cannot be asked:
    // it never comes out smaller than the fixed size set here before.
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    const int aroundWidth = m.left() + m.right() + 2 * margin() + std::max(indent(), 0);
    const int aroundHeight = m.top() + m.bottom() + 2 * margin();
    // Digits are as wide as each other in the time's font, and a little slack covers their bearings.
    const int widest = std::max(metrics.horizontalAdvance(WidestText()), metrics.horizontalAdvance(text()));
    const QSize size(widest + aroundWidth + 2, metrics.height() + aroundHeight);
    if (size != minimumSize() || size != maximumSize()) {
        setFixedSize(size);
    }
}

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    setObjectName(QStringLiteral("sudTempoAndPitchControls"));
    setToolTip(QStringLiteral("Switch between the tempo and pitch controls"));
    setStatusTip(toolTip());
    // Horizontal: "down" is the left arrow, "up" the right one.
    m_down->setObjectName(QStringLiteral("sudTempoAndPitchControlsDown"));
    m_up->setObjectName(QStringLiteral("sudTempoAndPitchControlsUp"));
    m_down->setArrowType(Qt::LeftArrow);
    m_up->setArrowType(Qt::RightArrow);
    // The arrows have no caption: each is announced by the hint, and told apart by its way.
    m_down->setAccessibleDescription(QStringLiteral("Previous control"));
    m_up->setAccessibleDescription(QStringLiteral("Next control"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {m_down, m_up}) {
        button->setAutoRaise(true);
        button->setFixedSize(18, 18);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(toolTip());
        button->setStatusTip(toolTip());
        button->setAccessibleName(toolTip());
        layout->addWidget(button);
    }
    connect(m_up, &QToolButton::clicked, this, &UpDownControl::OnUpButtonClick);
    connect(m_down, &QToolButton::clicked, this, &UpDownControl::OnDownButtonClick);
}

TransportPanel::TransportPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spControls"));

    // The display: what plays, where it stands and what the stream is.
    auto* display = new QFrame(this);
    display->setObjectName(QStringLiteral("spDisplay"));
    display->setFrameShape(QFrame::StyledPanel);
    display->setFrameShadow(QFrame::Sunken);
    display->setBackgroundRole(QPalette::Base);
    display->setAutoFillBackground(true);

    auto* nowPlaying = new ElidedLabel(QStringLiteral("Velmora 1.6"), display);
    sslNowPlaying = nowPlaying;
    sslNowPlaying->setObjectName(QStringLiteral("sslNowPlaying"));
    sslNowPlaying->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sslNowPlaying->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont nowPlayingFont = sslNowPlaying->font();
    nowPlayingFont.setBold(true);
    sslNowPlaying->setFont(nowPlayingFont);

    sslProgressTime = new TimeLabel(QStringLiteral("0:00:00"), display);
    sslProgressTime->setObjectName(QStringLiteral("sslProgressTime"));
    sslProgressTime->setToolTip(QStringLiteral("Click to toggle between the count-up and count-down modes"));
    sslProgressTime->setStatusTip(sslProgressTime->toolTip());
    sslProgressTime->setCursor(Qt::PointingHandCursor);
    QFont timeFont(QStringLiteral("Arial"));
    timeFont.setPixelSize(24);
    timeFont.setBold(true);
    sslProgressTime->setFont(timeFont);
    sslProgressTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    sslBitrate = MakeLabel(display, "sslBitrate", QString(), Qt::AlignRight | Qt::AlignVCenter);
    sslSampleRate = MakeLabel(display, "sslSampleRate", QString(), Qt::AlignRight | Qt::AlignVCenter);
    sslChannels = MakeLabel(display, "sslChannels", QString(), Qt::AlignRight | Qt::AlignVCenter);
    sslTrackPos = MakeLabel(display, "sslTrackPos", QStringLiteral("Seek to 0:12/4:56 (XX%)"),
                            Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* label : {sslBitrate, sslSampleRate, sslChannels, sslTrackPos}) {
        MakeSecondary(label);
        label->hide();
    }

    // The stream details keep their place while hidden, so the display does not jump when a file
    // comes or goes; the seek label takes the same place while the user drags the position slider.
    auto* details = new QGridLayout;
    details->setSpacing(0);
    details->addWidget(sslBitrate, 0, 0);
    details->addWidget(sslSampleRate, 1, 0);
    details->addWidget(sslChannels, 2, 0);
    details->addWidget(sslTrackPos, 0, 0, 3, 1);
    for (QLabel* label : {sslBitrate, sslSampleRate, sslChannels}) {
        QSizePolicy policy = label->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
    }

    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(sslProgressTime);
    timeRow->addStretch(1);
    timeRow->addLayout(details);

    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->setContentsMargins(8, 4, 8, 4);
    displayLayout->setSpacing(0);
    displayLayout->addWidget(sslNowPlaying);
    displayLayout->addLayout(timeRow);

    ssTrackPos = new SkinSlider(this);
    ssTrackPos->setObjectName(QStringLiteral("ssTrackPos"));
    ssTrackPos->SetMinValue(0);
    ssTrackPos->SetMaxValue(0);
    ssTrackPos->SetIncrement(5);
    ssTrackPos->setEnabled(false);

    // Transport buttons; each shows its action once the window binds one (setDefaultAction).
    ssbtPrev = MakeButton(this, "ssbtPrev", SmallButton);
    ssbtPlayPause = MakeButton(this, "ssbtPlayPause", LargeButton);
    ssbtStop = MakeButton(this, "ssbtStop", SmallButton);
    ssbtNext = MakeButton(this, "ssbtNext", SmallButton);
    ssbtPrev->setIcon(ChromeIcon(QStringLiteral("previous")));
    ssbtStop->setIcon(ChromeIcon(QStringLiteral("stop")));
    ssbtNext->setIcon(ChromeIcon(QStringLiteral("next")));
    SetPlayPauseImage(0);

    ssbtTimer = MakeButton(this, "ssbtTimer", SmallButton);
    ssbtTimer->setCheckable(true);
    ssbtTimer->setIcon(ChromeIcon(QStringLiteral("timer")));
    ssbtTimer->setToolTip(QStringLiteral("Toggle the sleep timer on or off"));
    ssbtTimer->setStatusTip(ssbtTimer->toolTip());
    // An image-only toggle is announced by the caption of its menu item, and described by its hint.
    ssbtTimer->setAccessibleName(QStringLiteral("Sleep Timer"));
    ssbtTimer->setAccessibleDescription(ssbtTimer->toolTip());

    // The download tool, beside the timer; it shows its action once the window binds it.
    ssbtRunPellmoor = MakeButton(this, "ssbtRunPellmoor", SmallButton);
    ssbtRunPellmoor->setIcon(ChromeIcon(QStringLiteral("pellmoor")));

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(2);
    buttonRow->addWidget(ssbtPrev);
    buttonRow->addWidget(ssbtPlayPause);
    buttonRow->addWidget(ssbtStop);
    buttonRow->addWidget(ssbtNext);
    buttonRow->addStretch(1);
    buttonRow->addWidget(ssbtRunPellmoor);
    buttonRow->addWidget(ssbtTimer);

    // Tempo, pitch or rate on the left, the volume on the right, each with its label above.
    sslPlaybackTempoAndPitch =
        MakeLabel(this, "sslPlaybackTempoAndPitch", QStringLiteral("Tempo: original"), Qt::AlignCenter);
    sudTempoAndPitchControls = new UpDownControl(this);
    ssPlaybackTempoAndPitch = new SkinSlider(this);
    ssPlaybackTempoAndPitch->setObjectName(QStringLiteral("ssPlaybackTempoAndPitch"));
    ssPlaybackTempoAndPitch->SetMinValue(0);
    ssPlaybackTempoAndPitch->SetMaxValue(200);
    ssPlaybackTempoAndPitch->SetValue(100);
    ssPlaybackTempoAndPitch->SetIncrement(25);
    ssPlaybackTempoAndPitch->setTickPosition(QSlider::TicksBelow);
    ssPlaybackTempoAndPitch->setTickInterval(25);

    // The label's text changes with the mode and the value; its length must not move the columns (a
    // second click on an arrow would hit the other one), so the layout ignores it and the column is as
    // wide as the longest label needs.
    sslPlaybackTempoAndPitch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sslPlaybackTempoAndPitch->setMinimumWidth(sslPlaybackTempoAndPitch->fontMetrics().horizontalAdvance(
        QStringLiteral("Playback rate: 2.00X speed up")));
    auto* tempoHead = new QHBoxLayout;
    tempoHead->setSpacing(2);
    tempoHead->addWidget(sslPlaybackTempoAndPitch, 1);
    tempoHead->addWidget(sudTempoAndPitchControls);
    // The up-down control's right edge 6 pixels inside the slider's right end.
    tempoHead->addSpacing(6);
    auto* tempoColumn = new QVBoxLayout;
    tempoColumn->setSpacing(0);
    tempoColumn->addLayout(tempoHead);
    tempoColumn->addWidget(ssPlaybackTempoAndPitch);

    sslVolume = MakeLabel(this, "sslVolume", QStringLiteral("Volume: 100%"), Qt::AlignCenter);
    sslVolume->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stbVolume = new SkinTrackBar(this);
    stbVolume->setObjectName(QStringLiteral("stbVolume"));
    stbVolume->SetMinValue(0);
    stbVolume->SetMaxValue(100);
    stbVolume->SetValue(100);
    ssbtMute = MakeButton(this, "ssbtMute", 22);
    ssbtMute->setCheckable(true);
    ssbtMute->setIcon(ChromeToggleIcon(QStringLiteral("volume"), QStringLiteral("mute")));
    ssbtMute->setIconSize(QSize(16, 16));
    ssbtMute->setToolTip(QStringLiteral("Mute or unmute the volume"));
    ssbtMute->setStatusTip(ssbtMute->toolTip());
    ssbtMute->setAccessibleName(QStringLiteral("Mute Volume"));
    ssbtMute->setAccessibleDescription(ssbtMute->toolTip());

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(2);
    volumeRow->addWidget(ssbtMute);
    volumeRow->addWidget(stbVolume, 1);
    auto* volumeColumn = new QVBoxLayout;
    volumeColumn->setSpacing(0);
    volumeColumn->addWidget(sslVolume);
    volumeColumn->addLayout(volumeRow);

    auto* soundRow = new QHBoxLayout;
    soundRow->setSpacing(16);
    soundRow->addLayout(tempoColumn, 1);
    soundRow->addLayout(volumeColumn, 1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(PanelMargin, 8, PanelMargin, 6);
    root->setSpacing(4);
    root->addWidget(display);
    root->addStretch(1);
    root->addWidget(ssTrackPos);
    root->addStretch(1);
    root->addLayout(buttonRow);
    root->addStretch(1);
    root->addLayout(soundRow);
}

void TransportPanel::SetPlayPauseImage(int index) {
    m_playPauseImage = index;
    const QIcon icon = ChromeIcon(index == 1 ? QStringLiteral("pause") : QStringLiteral("play"));
    // A button that shows an action takes its image from the action, so the image goes there.
    if (QAction* action = ssbtPlayPause->defaultAction()) {
        action->setIcon(icon);
    } else {
        ssbtPlayPause->setIcon(icon);
    }
}

void TransportPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace velmora
