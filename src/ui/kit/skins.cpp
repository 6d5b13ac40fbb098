#include "ui/kit/skins.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <mutex>

// The resource initialiser is a global function: it has to be named outside our namespace.
static void initUiResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(velmora_ui); });
}

namespace velmora {

namespace {

constexpr int SkinCount = 5;
SkinData* ActiveSkinData = nullptr;

QByteArray ReadResource(const QString& path) {
    initUiResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("the skin resource %s is missing", qPrintable(path));
    }
    return file.readAll();
}

QColor ColourOf(const QJsonObject& object, const char* key) {
    const QColor colour = QColor::fromString(object.value(QLatin1String(key)).toString());
    if (!colour.isValid()) {
        qFatal("a skin has no valid colour \"%s\"", key);
    }
    return colour;
}

// The common sheet with the skin's names put in, in one pass: at each "@" the longest name that
// follows, so that "@cwindowtext" is not taken for "@cwindow" followed by "text". (A replace per name
// over the whole sheet, for five skins, held up the window's first showing.)
QString ResolveStyleSheet(const QString& sheet, const QHash<QString, QString>& values) {
    QStringList names = values.keys();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    QString resolved;
    resolved.reserve(sheet.size() * 2);
    qsizetype from = 0;
    for (qsizetype at = sheet.indexOf(QLatin1Char('@')); at >= 0;
         at = sheet.indexOf(QLatin1Char('@'), from)) {
        resolved += QStringView(sheet).sliced(from, at - from);
        const QStringView rest = QStringView(sheet).sliced(at + 1);
        const auto name = std::find_if(names.cbegin(), names.cend(), [rest](const QString& candidate) {
            return rest.startsWith(candidate);
        });
        if (name == names.cend()) {
            qFatal("a skin leaves \"%s\" unresolved", qPrintable(sheet.mid(at, 24)));
        }
        resolved += values.value(*name);
        from = at + 1 + name->size();
    }
    resolved += QStringView(sheet).sliced(from);
    if (resolved.contains(QLatin1Char('@'))) {
        qFatal("a skin's value holds an \"@\"");
    }
    return resolved;
}

TSkin LoadSkin(int number, const QString& commonSheet) {
    const QString base = QStringLiteral(":/skins/Skin%1").arg(number);
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(ReadResource(base + QStringLiteral(".json")), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qFatal("skin %d: %s", number, qPrintable(error.errorString()));
    }
    const QJsonObject root = document.object();
    const QJsonObject palette = root.value(QLatin1String("palette")).toObject();
    const QJsonObject vars = root.value(QLatin1String("vars")).toObject();

    TSkin skin;
    skin.FileName = QStringLiteral("Skin%1.skn").arg(number);
    skin.Name = root.value(QLatin1String("name")).toString();
    skin.Caption = root.value(QLatin1String("caption")).toString();
    skin.Palette = {ColourOf(palette, "cbtnface"),   ColourOf(palette, "cbtntext"),
                    ColourOf(palette, "cwindow"),    ColourOf(palette, "cwindowtext"),
                    ColourOf(palette, "cbtnshadow"), ColourOf(palette, "chighlight")};
    skin.HighlightText = ColourOf(vars, "highlighttext");
    skin.Ink = ColourOf(vars, "ink");
    skin.Accent = ColourOf(vars, "accent");
    skin.Danger = ColourOf(vars, "danger");
    skin.MenuBarText = ColourOf(vars, "menubartext");
    skin.DisplayDim = ColourOf(vars, "displaydim");
    skin.Link = ColourOf(vars, "link");

    QHash<QString, QString> values;
    for (auto it = palette.begin(); it != palette.end(); ++it) {
        values.insert(it.key(), it.value().toString());
    }
    for (auto it = vars.begin(); it != vars.end(); ++it) {
        values.insert(it.key(), it.value().toString());
    }
    skin.StyleSheet = ResolveStyleSheet(commonSheet, values);
    return skin;
}

// The application palette of a skin: the six entries where Qt has a place for them, the rest derived.
QPalette PaletteOf(const TSkin& skin) {
    const SkinPalette& c = skin.Palette;
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, c.cbtnface);
        p.setColor(group, QPalette::WindowText, disabled ? c.cbtnshadow : c.cbtntext);
        p.setColor(group, QPalette::Button, c.cbtnface);
        p.setColor(group, QPalette::ButtonText, disabled ? c.cbtnshadow : c.cbtntext);
        p.setColor(group, QPalette::Base, c.cwindow);
        p.setColor(group, QPalette::AlternateBase, c.cwindow);
        p.setColor(group, QPalette::Text, disabled ? c.cbtnshadow : c.cwindowtext);
        p.setColor(group, QPalette::PlaceholderText, c.cbtnshadow);
        p.setColor(group, QPalette::BrightText, skin.HighlightText);
        p.setColor(group, QPalette::Highlight, c.chighlight);
        p.setColor(group, QPalette::HighlightedText, skin.HighlightText);
        p.setColor(group, QPalette::Light, c.cbtnface.lighter(130));
        p.setColor(group, QPalette::Midlight, c.cbtnface.lighter(115));
        p.setColor(group, QPalette::Mid, c.cbtnshadow);
        p.setColor(group, QPalette::Dark, c.cbtnshadow.darker(130));
        p.setColor(group, QPalette::Shadow, c.cbtnshadow.darker(160));
        // A visited link keeps its colour: a darker one would fall below a readable contrast.
        p.setColor(group, QPalette::Link, skin.Link);
        p.setColor(group, QPalette::LinkVisited, skin.Link);
        p.setColor(group, QPalette::ToolTipBase, c.cwindow);
        p.setColor(group, QPalette::ToolTipText, c.cwindowtext);
    }
    return p;
}

// Keeps a list's selection colour in step with its keyboard focus.
class ListFocusWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* list = static_cast<QAbstractItemView*>(watched);
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const TSkin& skin = CurrentSkin();
            ApplyListColours(list, skin.Palette, skin.HighlightText);
        } else if (event->type() == QEvent::StyleChange) {
            // A new style sheet re-polishes the list later and puts back the palette it saved at the
            // previous polish, which is the old skin's: colour the list again once that is done.
            QMetaObject::invokeMethod(
                list,
                [list] {
                    const TSkin& skin = CurrentSkin();
                    ApplyListColours(list, skin.Palette, skin.HighlightText);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

bool IsFusion(const QStyle* style) {
    return style != nullptr && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

// With a style sheet in place the application's style is Qt's style-sheet style, which holds the base
// style as its child: Fusion is found there. (Taking the sheet's style for another one set Fusion
// anew at each change of skin, and at a start in any skin but the first, re-polishing every widget
// once more.)
bool FusionIsTheBaseStyle() {
    const QStyle* style = QApplication::style();
    return IsFusion(style) || IsFusion(style->findChild<QStyle*>(QString(), Qt::FindDirectChildrenOnly));
}

} // namespace

const QVector<TSkin>& BuiltInSkins() {
    static const QVector<TSkin> skins = [] {
        const QString commonSheet = QString::fromUtf8(ReadResource(QStringLiteral(":/skins/base.qss")));
        QVector<TSkin> list;
        for (int number = 1; number <= SkinCount; ++number) {
            list.append(LoadSkin(number, commonSheet));
        }
        return list;
    }();
    return skins;
}

SkinData::SkinData(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("skdMain"));
    ActiveSkinData = this;
}

SkinData::~SkinData() {
    if (ActiveSkinData == this) {
        ActiveSkinData = nullptr;
    }
}

SkinData* SkinData::Active() {
    return ActiveSkinData;
}

const TSkin& SkinData::Skin() const {
    return BuiltInSkins().at(std::max(m_skinIndex, 0));
}

void SkinData::SetSkinIndex(int index) {
    if (index < 0 || index >= BuiltInSkins().size() || index == m_skinIndex) {
        return;
    }
    m_skinIndex = index;
    Apply(BuiltInSkins().at(index));
    emit ChangeSkinData();
}

void SkinData::Apply(const TSkin& skin) {
    // One base style on every desktop, so that a skin looks the same everywhere.
    if (!FusionIsTheBaseStyle()) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    // The windows repaint once, with the new look complete, instead of once per re-polished widget.
    QList<QPointer<QWidget>> frozen;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->updatesEnabled()) {
            window->setUpdatesEnabled(false);
            frozen.append(window);
        }
    }
    QApplication::setPalette(PaletteOf(skin));
    qApp->setStyleSheet(skin.StyleSheet);
    for (const QPointer<QWidget>& window : frozen) {
        if (window) {
            window->setUpdatesEnabled(true);
        }
    }
}

const TSkin& CurrentSkin() {
    const SkinData* data = SkinData::Active();
    return data != nullptr ? data->Skin() : BuiltInSkins().first();
}

void OnChangeSkinData(QWidget* form, const std::function<void()>& handler) {
    handler();
    if (SkinData* data = SkinData::Active()) {
        QObject::connect(data, &SkinData::ChangeSkinData, form, handler);
    }
}

void ApplyListColours(QAbstractItemView* list, const SkinPalette& palette, const QColor& highlightText) {
    // The focus decides the selection colour; the watcher calls back here when it moves.
    if (list->property("velmoraListColours").isNull()) {
        list->installEventFilter(new ListFocusWatcher(list));
        list->setProperty("velmoraListColours", true);
    }
    const bool focused = list->hasFocus();
    QPalette p = list->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, palette.cwindow);
        p.setColor(group, QPalette::AlternateBase, palette.cwindow);
        p.setColor(group, QPalette::Window, palette.cwindow);
        p.setColor(group, QPalette::Text, palette.cwindowtext);
        p.setColor(group, QPalette::WindowText, palette.cwindowtext);
        p.setColor(group, QPalette::Highlight, focused ? palette.chighlight : palette.cbtnface);
        p.setColor(group, QPalette::HighlightedText, focused ? highlightText : palette.cwindowtext);
    }
    p.setColor(QPalette::Disabled, QPalette::Base, palette.cwindow);
    p.setColor(QPalette::Disabled, QPalette::Text, palette.cbtnshadow);
    p.setColor(QPalette::Disabled, QPalette::Highlight, palette.cbtnface);
    list->setPalette(p);
    list->viewport()->setPalette(p);

    if (auto* tree = qobject_cast<QTreeView*>(list)) {
        QPalette header = tree->header()->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            header.setColor(group, QPalette::Button, palette.cbtnface);
            header.setColor(group, QPalette::Window, palette.cbtnface);
            header.setColor(group, QPalette::ButtonText, palette.cbtntext);
            header.setColor(group, QPalette::WindowText, palette.cbtntext);
        }
        tree->header()->setPalette(header);
    }
}

} // namespace velmora
