#include "ui/kit/chromeicons.h"

#include "ui/kit/skins.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QVector>
#include <QXmlStreamReader>
#include <algorithm>
#include <future>
#include <mutex>

namespace velmora {

namespace {

// Whose colours an icon is drawn in.
enum class Colouring {
    Skin,    // "currentColor" the skin's ink, #ff00ff its accent, #ff0000 its danger colour
    MenuBar, // like Skin, with the menu bar's text colour as the ink
    Fixed,   // as drawn (the program picture)
};

struct Drawing {
    int grid = 16;
    QByteArray svg;
};

struct IconSpec {
    QVector<Drawing> drawings; // ascending grids
    Colouring colouring = Colouring::Skin;
};

Drawing LoadDrawing(const QString& file) {
    // The skins' loader initialises the resources they share with the icons.
    BuiltInSkins();
    QFile source(QStringLiteral(":/icons/") + file);
    if (!source.open(QIODevice::ReadOnly)) {
        qFatal("the icon %s is missing", qPrintable(file));
    }
    Drawing drawing;
    drawing.svg = source.readAll();
    // The grid is the drawing's width. Only the root element is read: parsing every drawing in full
    // here would hold up the window's first showing, and each is parsed when it is first drawn.
    QXmlStreamReader reader(drawing.svg);
    bool ok = false;
    if (reader.readNextStartElement() && reader.name() == QLatin1String("svg")) {
        drawing.grid = reader.attributes().value(QLatin1String("width")).toInt(&ok);
    }
    if (!ok || drawing.grid <= 0) {
        qFatal("the icon %s is not a drawing", qPrintable(file));
    }
    return drawing;
}

const QHash<QString, IconSpec>& Specs() {
    static const QHash<QString, IconSpec> specs = [] {
        const auto make = [](std::initializer_list<const char*> files,
                             Colouring colouring = Colouring::Skin) {
            IconSpec spec;
            for (const char* file : files) {
                spec.drawings.append(LoadDrawing(QLatin1String(file)));
            }
            std::sort(spec.drawings.begin(), spec.drawings.end(),
                      [](const Drawing& a, const Drawing& b) { return a.grid < b.grid; });
            spec.colouring = colouring;
            return spec;
        };
        QHash<QString, IconSpec> all;
        for (const char* toolbar :
             {"pngLibrary", "pngMisc", "pngPlay", "pngNew", "pngDelete", "pngAdd", "pngSelection", "pngSort",
              "PLAY", "PAUSE", "play", "pause", "previous", "stop", "next", "timer", "pellmoor"}) {
            const QByteArray file = QByteArray(toolbar) + ".svg";
            all.insert(QLatin1String(toolbar), make({file.constData()}));
        }
        all.insert(QStringLiteral("volume"), make({"volume16.svg", "volume.svg"}));
        all.insert(QStringLiteral("mute"), make({"mute16.svg", "mute.svg"}));
        all.insert(QStringLiteral("tray"), make({"tray.svg"}, Colouring::MenuBar));
        all.insert(QStringLiteral("pngMain"), make({"pngMain.svg"}, Colouring::Fixed));
        return all;
    }();
    return specs;
}

const IconSpec& Spec(const QString& name) {
    const QHash<QString, IconSpec>& specs = Specs();
    const auto found = specs.constFind(name);
    if (found == specs.constEnd()) {
        qFatal("there is no icon named %s", qPrintable(name));
    }
    return *found;
}

// The drawing for a size: a grid that divides it keeps every edge on a pixel (16 at 32, 24 at 48);
// otherwise the smallest grid not below the size, or the largest there is.
const Drawing& DrawingFor(const IconSpec& spec, int pixels) {
    const Drawing* best = nullptr;
    for (const Drawing& drawing : spec.drawings) {
        if (pixels % drawing.grid == 0) {
            best = &drawing;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    for (const Drawing& drawing : spec.drawings) {
        if (drawing.grid >= pixels) {
            return drawing;
        }
    }
    return spec.drawings.last();
}

struct Colours {
    QColor ink;
    QColor accent;
    QColor danger;
};

Colours ColoursFor(const IconSpec& spec, QIcon::Mode mode) {
    const TSkin& skin = CurrentSkin();
    Colours colours{spec.colouring == Colouring::MenuBar ? skin.MenuBarText : skin.Ink, skin.Accent,
                    skin.Danger};
    if (mode == QIcon::Selected && spec.colouring != Colouring::Fixed) {
        colours.ink = colours.accent = colours.danger = skin.HighlightText;
    }
    return colours;
}

QString CacheKey(const QString& name, const QSize& size, QIcon::Mode mode, const Colours& colours) {
    return QStringLiteral("velmora-icon:%1:%2x%3:%4:%5:%6:%7")
        .arg(name)
        .arg(size.width())
        .arg(size.height())
        .arg(int(mode))
        .arg(colours.ink.name(QColor::HexArgb), colours.accent.name(QColor::HexArgb),
             colours.danger.name(QColor::HexArgb));
}

// Draws one icon into an image; safe on any thread (it touches neither pixmaps nor the skin data).
QImage Draw(const QString& name, const IconSpec& spec, const QSize& size, QIcon::Mode mode,
            const Colours& colours) {
    const Drawing& drawing = DrawingFor(spec, std::min(size.width(), size.height()));
    QByteArray svg = drawing.svg;
    if (spec.colouring != Colouring::Fixed) {
        svg.replace("currentColor", colours.ink.name().toLatin1());
        svg.replace("#ff00ff", colours.accent.name().toLatin1());
        svg.replace("#ff0000", colours.danger.name().toLatin1());
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        qFatal("the icon %s is not a drawing", qPrintable(name));
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled) {
            painter.setOpacity(0.38);
        }
        // Square drawings, centred in a size that is not square.
        const int side = std::min(size.width(), size.height());
        const QRect target((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        renderer.render(&painter, target);
    }
    return image;
}

// Icons drawn ahead on a thread of their own (PrepareChromeIcons), by cache key, until first asked for.
class PreparedIcons {
public:
    static PreparedIcons& Instance() {
        // The drawings first, so that they outlive the thread drawing from them.
        Specs();
        static PreparedIcons prepared;
        return prepared;
    }

    void Prepare(QVector<ChromeIconRequest> requests) {
        // Names and colours are settled here, on the window's thread; only the drawing goes to the thread.
        struct Job {
            QString name;
            const IconSpec* spec;
            QSize size;
            QIcon::Mode mode;
            Colours colours;
            QString key;
        };
        QVector<Job> jobs;
        const QHash<QString, IconSpec>& specs = Specs();
        for (const ChromeIconRequest& request : requests) {
            const auto found = specs.constFind(request.name);
            if (found == specs.constEnd()) {
                continue; // not one of ours
            }
            const IconSpec& spec = *found;
            const Colours colours = ColoursFor(spec, request.mode);
            const QString key = CacheKey(request.name, request.size, request.mode, colours);
            QPixmap cached;
            if (!request.size.isEmpty() && !QPixmapCache::find(key, &cached)) {
                jobs.append({request.name, &spec, request.size, request.mode, colours, key});
            }
        }
        if (jobs.isEmpty()) {
            return;
        }
        Wait();
        m_worker = std::async(std::launch::async, [this, jobs = std::move(jobs)] {
            for (const Job& job : jobs) {
                QImage image = Draw(job.name, *job.spec, job.size, job.mode, job.colours);
                const std::lock_guard lock(m_mutex);
                m_images.insert(job.key, std::move(image));
            }
        });
    }

    // The image drawn ahead for key, taken out; a null image when there is none (yet).
    QImage Take(const QString& key) {
        const std::lock_guard lock(m_mutex);
        return m_images.take(key);
    }

    void Wait() {
        if (m_worker.valid()) {
            m_worker.wait();
        }
    }

    ~PreparedIcons() { Wait(); }

private:
    PreparedIcons() = default;

    std::mutex m_mutex;
    QHash<QString, QImage> m_images;
    std::future<void> m_worker;
};

QPixmap Render(const QString& name, const QSize& size, QIcon::Mode mode) {
    if (size.isEmpty()) {
        return {};
    }
    const IconSpec& spec = Spec(name);
    const Colours colours = ColoursFor(spec, mode);
    const QString key = CacheKey(name, size, mode, colours);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    QImage image = PreparedIcons::Instance().Take(key);
    if (image.isNull()) {
        image = Draw(name, spec, size, mode, colours);
    }
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class ChromeIconEngine : public QIconEngine {
public:
    ChromeIconEngine(QString offName, QString onName) : m_off(std::move(offName)), m_on(std::move(onName)) {
        // Unknown names fail here, where the icon is made, and not at its first paint.
        Spec(m_off);
        Spec(m_on);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = Render(NameFor(state), rect.size() * scale, mode);
        image.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Render(NameFor(state), size, mode);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State state) override {
        QList<QSize> sizes;
        for (const Drawing& drawing : Spec(NameFor(state)).drawings) {
            sizes.append(QSize(drawing.grid, drawing.grid));
        }
        return sizes;
    }

    QString key() const override { return QStringLiteral("velmora-chrome"); }
    QString iconName() override { return m_off; }
    QIconEngine* clone() const override { return new ChromeIconEngine(m_off, m_on); }

private:
    const QString& NameFor(QIcon::State state) const { return state == QIcon::On ? m_on : m_off; }

    QString m_off;
    QString m_on;
};

} // namespace

QIcon ChromeIcon(const QString& name) {
    return QIcon(new ChromeIconEngine(name, name));
}

QIcon ChromeToggleIcon(const QString& offName, const QString& onName) {
    return QIcon(new ChromeIconEngine(offName, onName));
}

void LoadChromeIconDrawings() {
    Specs();
}

void PrepareChromeIcons(QVector<ChromeIconRequest> requests) {
    PreparedIcons::Instance().Prepare(std::move(requests));
}

void WaitForPreparedChromeIcons() {
    PreparedIcons::Instance().Wait();
}

} // namespace velmora
