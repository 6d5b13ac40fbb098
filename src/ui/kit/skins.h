#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace velmora {

// The six colours a skin hands to the code that colours things itself (the lists, the icons).
struct SkinPalette {
    QColor cbtnface;    // faces of the window, the panels and the buttons
    QColor cbtntext;    // text on them
    QColor cwindow;     // background of lists and edit fields
    QColor cwindowtext; // text in them
    QColor cbtnshadow;  // shadows and disabled text
    QColor chighlight;  // selection and focus
};

// One built-in skin: its name (also the caption of its menu item), its style sheet and its colours.
struct TSkin {
    QString FileName; // "Skin1.skn" … "Skin5.skn", as the skin list knows it
    QString Name;
    QString Caption; // the menu item's caption, with its mnemonic
    SkinPalette Palette;
    QColor HighlightText; // text on chighlight
    QColor Ink;           // the icons' drawing colour
    QColor Accent;        // the icons' accent colour
    QColor Danger;        // the accent of icons that remove or silence something
    QColor MenuBarText;   // the colour of what sits in the menu bar
    QColor DisplayDim;    // the transport display's secondary text (the stream details, the seek label)
    QColor Link;          // links, readable on the faces (cbtnface)
    QString StyleSheet;   // complete: every "@name" of the common sheet resolved
};

// The five skins of the skin list cslMain, in menu order; read once from the resources.
const QVector<TSkin>& BuiltInSkins();

// skdMain: the skin data of the program. Every window takes its look from it: the active skin's style
// sheet and palette are the application's, so dialogs made later follow as well. One instance exists
// while the main window does.
class SkinData : public QObject {
    Q_OBJECT
public:
    explicit SkinData(QObject* parent = nullptr);
    ~SkinData() override;

    int SkinIndex() const { return m_skinIndex; }
    // Selects and applies a skin; an index outside the list is ignored (nothing changes). Raises
    // ChangeSkinData after each change of skin.
    void SetSkinIndex(int index);
    const TSkin& Skin() const;

    // The program's skin data, or nullptr while no main window exists.
    static SkinData* Active();

signals:
    // After every change of skin, once the new look is in place.
    void ChangeSkinData();

private:
    void Apply(const TSkin& skin);
    int m_skinIndex = -1;
};

// The skin in use: the active skin data's, or the first skin while none exists.
const TSkin& CurrentSkin();

// The dialogs' skin-change hook (their dsfMainChangeSkinData): runs handler now, so that a new dialog
// takes its size for the skin in use, and again after every later change of skin while form lives.
void OnChangeSkinData(QWidget* form, const std::function<void()>& handler);

// saMainChangeSkinData for one list: header, background, text and selection colours from the skin's
// palette entries. The selection shows chighlight while the list has the keyboard focus and cbtnface
// otherwise, as in the skinned list.
void ApplyListColours(QAbstractItemView* list, const SkinPalette& palette, const QColor& highlightText);

} // namespace velmora
