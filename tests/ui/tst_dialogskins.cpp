// Every dialog in every skin: the buttons at the sizes the dialogs give them, disabled controls drawn as
// disabled, a link readable on the skin's face, and names for the controls that show no caption. With
// VELMORA_SCREENS set, each dialog is saved there as a picture per skin.

#include "common/preferences.h"
#include "testhome.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/autoclose.h"
#include "ui/dialogs/reportoptions.h"
#include "ui/dialogs/settingsdialog.h"
#include "ui/dialogs/timeplayedstats.h"
#include "ui/dialogs/timeroptions.h"
#include "ui/kit/skins.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace velmora;

namespace {

// A button's place in its dialog's design.
struct DesignedButton {
    // Matched by object name with findChild.
    const char* name;
    // The button's rectangle in the unscaled design.
    QRect design;
};

// Everything one dialog needs for buttonsKeepTheirDesign.
struct DialogCase {
    const char* name;
    // Builds a new dialog on each call, so every data row works on its own instance.
    std::function<std::unique_ptr<QWidget>()> make;
    // Must list every push button of the dialog, because the test compares their count with all
    // QPushButton children.
    QList<DesignedButton> buttons;
    // The factor the dialog scales its design by (1 for the dialogs that place their controls as
    // designed).
    std::function<QRect(const QWidget*, const QRect&)> scaled;
};

// For dialogs that place their controls as designed, the expected rectangle is the design itself.
QRect AsDesigned(const QWidget*, const QRect& design) {
    return design;
}

// Built once, on the first call. Data rows store an index into this list.
const QList<DialogCase>& Dialogs() {
    static const QList<DialogCase> dialogs = {
        {"about",
         [] { return std::make_unique<TfmAbout>(nullptr); },
         {{"skbtOk", {140, 132, 113, 25}}},
         [](const QWidget* w, const QRect& r) {
             // Scales by the About box's own design, which depends on the font in use.
             return static_cast<const TfmAbout*>(w)->Design().Scaled(r);
         }},
        {"settings",
         [] { return std::make_unique<TfmSettings>(nullptr, nullptr); },
         {{"skbtOk", {156, 251, 89, 25}}, {"skbtCancel", {260, 251, 89, 25}}},
         [](const QWidget* w, const QRect& r) {
             return static_cast<const TfmSettings*>(w)->Design().Scaled(r);
         }},
        {"reportoptions",
         [] { return std::make_unique<TfmReportOptions>(nullptr); },
         {{"skbtOk", {135, 248, 75, 25}}, {"skbtCancel", {223, 248, 75, 25}}},
         AsDesigned},
        {"timeplayedstats",
         [] { return std::make_unique<TfmTimePlayedStats>(nullptr, TTimePlayedSource{}); },
         {{"skbtClose", {79, 108, 80, 25}}},
         AsDesigned},
        {"timeroptions",
         [] { return std::make_unique<TfmTimerOptions>(nullptr); },
         {{"skbtOk", {170, 140, 97, 25}}, {"skbtCancel", {279, 140, 97, 25}}},
         AsDesigned},
        {"autoclose",
         [] {
             auto box = std::make_unique<TfmAutoClose>(nullptr);
             // ActionWord is set before UpdateText, so the shown text is built with it.
             box->ActionWord = QStringLiteral("shut down");
             box->UpdateText();
             return box;
         },
         {{"skbtCancel", {121, 64, 98, 25}}},
         AsDesigned},
    };
    return dialogs;
}

// Converts each 0..1 colour channel to linear light and weights the results, so pure white gives 1
// and pure black gives 0.
double Luminance(const QColor& colour) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// Always at least 1, and the same whichever colour comes first. For example, white on black gives
// (1 + 0.05) / (0 + 0.05) = 21, and any colour against itself gives 1.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void SaveScreen(QWidget* widget, const QString& name) {
    // Does nothing unless VELMORA_SCREENS names a folder. The file name is the given name plus
    // .png.
    const QString folder = qEnvironmentVariable("VELMORA_SCREENS");
    if (!folder.isEmpty()) {
        // A failed save fails the test, but QVERIFY returns only from this helper.
        QVERIFY(widget->grab().save(QStringLiteral("%1/%2.png").arg(folder, name)));
    }
}

// Gives an empty string when the widget has no accessible interface.
QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TestDialogSkins : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<SkinData> m_skins;

private slots:
    // Preferences are set up in the new home before the skins are created.
    void init() {
        m_home = std::make_unique<TestHome>();
        InitPreferences();
        m_skins = std::make_unique<SkinData>();
    }
    void cleanup() {
        // Released in the reverse order of creation.
        m_skins.reset();
        m_home.reset();
    }

    // No two buttons of a dialog overlap, and each keeps the width its dialog designs for it (scaled
    // with the dialog where the dialog scales) wherever its caption fits that width.
    void buttonsKeepTheirDesign_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("skin");
        for (int d = 0; d < Dialogs().size(); ++d) {
            for (int s = 0; s < BuiltInSkins().size(); ++s) {
                QTest::addRow("%s, skin %d", Dialogs().at(d).name, s + 1) << d << s;
            }
        }
    }
    void buttonsKeepTheirDesign() {
        QFETCH(int, dialog);
        QFETCH(int, skin);
        m_skins->SetSkinIndex(skin);
        const DialogCase& c = Dialogs().at(dialog);
        const std::unique_ptr<QWidget> window = c.make();
        // Measurements are taken only after the window is exposed.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QList<QPushButton*> buttons;
        for (const DesignedButton& designed : c.buttons) {
            auto* button = window->findChild<QPushButton*>(QLatin1String(designed.name));
            QVERIFY2(button, designed.name);
            buttons << button;
            const QRect expected = c.scaled(window.get(), designed.design);
            // Checked before the geometry, so a failure reports how much room the caption needs.
            const int captionNeeds = button->minimumSizeHint().width();
            QVERIFY2(captionNeeds <= expected.width(), qPrintable(QStringLiteral("%1 needs %2 of %3")
                                                                      .arg(designed.name)
                                                                      .arg(captionNeeds)
                                                                      .arg(expected.width())));
            QCOMPARE(button->geometry(), expected);
            // The button must lie wholly inside the dialog.
            QVERIFY2(window->rect().contains(button->geometry()), designed.name);
        }
        // Every push button of the dialog is one of the designed ones.
        QCOMPARE(window->findChildren<QPushButton*>().size(), buttons.size());
        // Compares each pair once.
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            for (qsizetype j = i + 1; j < buttons.size(); ++j) {
                QVERIFY2(!buttons.at(i)->geometry().intersects(buttons.at(j)->geometry()),
                         qPrintable(buttons.at(i)->objectName() + QLatin1String(" / ") +
                                    buttons.at(j)->objectName()));
            }
        }
        SaveScreen(window.get(), QStringLiteral("%1-skin%2").arg(QLatin1String(c.name)).arg(skin + 1));
    }

    // A message box lays its buttons out itself: they keep the room their captions need, apart.
    void messageBoxButtonsApart_data() {
        QTest::addColumn<int>("skin");
        for (int s = 0; s < BuiltInSkins().size(); ++s) {
            QTest::addRow("skin %d", s + 1) << s;
        }
    }
    // Qt lays the box's buttons out itself, so only their room and separation are checked, not
    // positions.
    void messageBoxButtonsApart() {
        QFETCH(int, skin);
        m_skins->SetSkinIndex(skin);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Question"),
                        QStringLiteral("Cannot find the Pellmoor installed. Do you want to download it?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QList<QAbstractButton*> buttons = box.buttons();
        QCOMPARE(buttons.size(), 3);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QVERIFY(buttons.at(i)->width() >= buttons.at(i)->minimumSizeHint().width());
            for (qsizetype j = i + 1; j < buttons.size(); ++j) {
                // geometry() is relative to each button's own parent, so both rectangles are
                // mapped into the box's coordinates before comparing.
                const QRect a(buttons.at(i)->mapTo(&box, QPoint()), buttons.at(i)->size());
                const QRect b(buttons.at(j)->mapTo(&box, QPoint()), buttons.at(j)->size());
                QVERIFY(!a.intersects(b));
            }
        }
        SaveScreen(&box, QStringLiteral("messagebox-skin%1").arg(skin + 1));
    }

    // A control looks different disabled, and its text takes the skin's disabled colour.
    void disabledControlsLookDisabled_data() {
        // Each kind of control is checked under every built-in skin.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("skin");
        for (const char* kind : {"check box", "radio button", "line edit", "spin box", "combo box",
                                 "date edit", "push button", "label"}) {
            for (int s = 0; s < BuiltInSkins().size(); ++s) {
                QTest::addRow("%s, skin %d", kind, s + 1) << QString::fromLatin1(kind) << s;
            }
        }
    }
    void disabledControlsLookDisabled() {
        QFETCH(QString, kind);
        QFETCH(int, skin);
        m_skins->SetSkinIndex(skin);
        QDialog window;
        QWidget* control = nullptr;
        if (kind == QLatin1String("check box")) {
            // Checked, so that the disabled look has a mark as well as text to change.
            auto* box = new QCheckBox(QStringLiteral("Add leading zeros"), &window);
            box->setChecked(true);
            control = box;
        } else if (kind == QLatin1String("radio button")) {
            auto* radio = new QRadioButton(QStringLiteral("Print filenames only"), &window);
            radio->setChecked(true);
            control = radio;
        } else if (kind == QLatin1String("line edit")) {
            control = new QLineEdit(QStringLiteral("14:40:00"), &window);
        } else if (kind == QLatin1String("spin box")) {
            auto* spin = new QSpinBox(&window);
            spin->setValue(30);
            control = spin;
        } else if (kind == QLatin1String("combo box")) {
            auto* list = new QComboBox(&window);
            list->addItem(QStringLiteral("10 minutes"));
            control = list;
        } else if (kind == QLatin1String("date edit")) {
            control = new QDateEdit(QDate(2026, 12, 15), &window);
        } else if (kind == QLatin1String("push button")) {
            control = new QPushButton(QStringLiteral("Cancel"), &window);
        } else {
            control = new QLabel(QStringLiteral("during the last"), &window);
        }
        // The same fixed size for both grabs, so the images differ only in their pixels.
        control->setGeometry(10, 10, 160, 25);
        window.resize(180, 45);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage enabled = control->grab().toImage();
        control->setEnabled(false);
        const QImage disabled = control->grab().toImage();
        // QImage inequality means the two grabs differ in at least one pixel.
        QVERIFY(enabled != disabled);
        const QColor shadow = CurrentSkin().Palette.cbtnshadow;
        // The disabled text colour must be the skin's shadow colour. The next check makes sure the
        // enabled colour is not the same, so the difference comes from the state.
        QCOMPARE(control->palette().color(QPalette::Disabled, control->foregroundRole()), shadow);
        QVERIFY(control->palette().color(QPalette::Active, control->foregroundRole()) != shadow);
    }

    // The box the fault was seen in: "Add leading zeros" while numbering is off.
    void leadingZerosLookDisabledWithoutNumbering() {
        // Loops over the skins within one test. The failure message names the skin in question.
        for (int skin = 0; skin < BuiltInSkins().size(); ++skin) {
            m_skins->SetSkinIndex(skin);
            TfmReportOptions options(nullptr);
            options.show();
            QVERIFY(QTest::qWaitForWindowExposed(&options));
            options.scrbNumerateFilesInList->setChecked(true);
            const QImage enabled = options.scrbAddLeadingZeros->grab().toImage();
            // Unchecking numbering must disable the leading-zeros box as well.
            options.scrbNumerateFilesInList->setChecked(false);
            QVERIFY(!options.scrbAddLeadingZeros->isEnabled());
            const QImage disabled = options.scrbAddLeadingZeros->grab().toImage();
            QVERIFY2(enabled != disabled, qPrintable(CurrentSkin().Name));
            SaveScreen(&options, QStringLiteral("reportoptions-disabled-skin%1").arg(skin + 1));
        }
    }

    // The About box's link: its drawn colour stands out from the face by at least 4.5 to 1.
    void linkReadableOnEverySkin_data() {
        QTest::addColumn<int>("skin");
        for (int s = 0; s < BuiltInSkins().size(); ++s) {
            QTest::addRow("skin %d", s + 1) << s;
        }
    }
    void linkReadableOnEverySkin() {
        QFETCH(int, skin);
        m_skins->SetSkinIndex(skin);
        TfmAbout about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The About box must be painted on the skin's face colour, which is what the link is
        // measured against.
        const QColor face = CurrentSkin().Palette.cbtnface;
        QCOMPARE(about.palette().color(QPalette::Window), face);
        const QImage link = about.skllWebSiteAddress->grab().toImage();
        // Starts at 1, the lowest possible ratio. Taking the highest over all pixels measures the
        // link's solid strokes rather than blended edge pixels.
        double best = 1.0;
        for (int y = 0; y < link.height(); ++y) {
            for (int x = 0; x < link.width(); ++x) {
                best = std::max(best, Contrast(link.pixelColor(x, y), face));
            }
        }
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1: %2 to 1").arg(CurrentSkin().Name).arg(best)));
        // A new skin while the box is open recolours the link.
        const int other = (skin + 1) % BuiltInSkins().size();
        m_skins->SetSkinIndex(other);
        // The link text must carry the new skin's link colour in QColor::name() form.
        QVERIFY(about.skllWebSiteAddress->text().contains(CurrentSkin().Link.name()));
    }

    void skipSecondsSpinBoxIsNamed() {
        TfmSettings settings(nullptr, nullptr);
        // The spin box has no caption of its own. Its accessible name must be the text of the
        // label in front of it.
        QCOMPARE(AccessibleName(settings.ssedSkipCommercialsSecs),
                 QStringLiteral("When using Skip Commercials feature skip forward"));
    }
};

QTEST_MAIN(TestDialogSkins)
#include "tst_dialogskins.moc"
