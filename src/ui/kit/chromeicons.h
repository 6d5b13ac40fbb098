#pragma once

#include <QIcon>
#include <QSize>
#include <QString>
#include <QVector>

namespace velmora {

// Our own icons, drawn from SVG at the size asked for, so they stay sharp at every scale. Each icon
// is drawn on a pixel grid (16, 24, 32 or 48) and may come in more than one grid; the grid that fits
// the size best is used. Most are drawn in the colours of the skin in use at the moment they are painted,
// so a change of skin recolours them without anyone setting them again.
//
// Names: the toolbar images "pngLibrary", "pngMisc", "pngPlay", "pngNew", "pngDelete", "pngAdd",
// "pngSelection", "pngSort"; the transport images "play", "pause" (32-pixel grid), "previous", "stop",
// "next", "volume", "mute", "timer", "pellmoor" (24-pixel grid); the 16-pixel icons "PLAY" and "PAUSE";
// "tray" (the minimise-to-tray button, in the menu bar's colour); "pngMain", the 48-pixel program
// picture, which is also the application icon. An unknown name is a programming error.
QIcon ChromeIcon(const QString& name);

// An icon that shows offName while its button is up and onName while it is down (the mute button).
QIcon ChromeToggleIcon(const QString& offName, const QString& onName);

// Reads every icon's drawing (done once; ChromeIcon does it when first called). Safe on any thread.
void LoadChromeIconDrawings();

// An icon by name as a widget will first paint it: its size, mode, and the skin in use now.
struct ChromeIconRequest {
    QString name;
    QSize size;
    QIcon::Mode mode = QIcon::Normal;
};

// Draws the icons asked for on a thread of their own, in the colours of the skin in use now, so that the
// window's first paint finds them drawn. What the paint asks for before it is done, or for another skin,
// it draws itself as ever; the images are the same either way. Names not of ours are passed over.
void PrepareChromeIcons(QVector<ChromeIconRequest> requests);
// Until the icons being prepared are done (for tests).
void WaitForPreparedChromeIcons();

} // namespace velmora
