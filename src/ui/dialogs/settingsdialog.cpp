/*
 * Builds and runs the modal Settings dialog, which edits general preferences: media key support,
 * prescan, library records on Play, the skip-commercials step and hardware mixing. Controls are
 * registered with a DesignLayout and placed by it on each skin change, after which the window size
 * is fixed from the scaled geometry. ShowSettings loads the preferences into the controls and runs
 * the dialog. Only on OK, with the dialog still alive, does it write them back, toggle the media
 * key hook if that choice changed, and save the general preferences. fmSettings points at the
 * dialog only during its modal loop.
 */
#include "ui/dialogs/settingsdialog.h"

#include "common/preferences.h"
#include "platform/mediakeyhook.h"
#include "ui/kit/scopeddialog.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/kit/skins.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace velmora {

// Set by ShowSettings before the dialog runs and reset when exec returns.
TfmSettings* fmSettings = nullptr;

namespace {

// A spin edit that lets a number outside its bounds be typed and holds it at the nearer bound when
// typing ends, instead of swallowing the keystroke: "6000" becomes 5400, not "600".
class HeldSpinEdit : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // Text the base spin box rejects but that reads as a whole number, blanks trimmed, stays
    // editable as Intermediate; anything else, such as letters, is still refused.
    QValidator::State validate(QString& input, int& pos) const override {
        const QValidator::State state = QSpinBox::validate(input, pos);
        if (state != QValidator::Invalid)
            return state;
        bool number = false;
        input.trimmed().toLongLong(&number);
        return number ? QValidator::Intermediate : QValidator::Invalid;
    }

    // Called for Intermediate text when typing ends; "-3" becomes the minimum, 5. Text that is not
    // a number is left unchanged here.
    void fixup(QString& input) const override {
        bool number = false;
        const qlonglong typed = input.trimmed().toLongLong(&number);
        if (number)
            input = textFromValue(static_cast<int>(std::clamp<qlonglong>(typed, minimum(), maximum())));
    }
};

// Constructs a captioned control, names it and registers it with its designed rectangle; it is
// placed later by Apply.
template <class Control>
Control* Make(QWidget* parent, DesignLayout& layout, const char* name, const QString& caption,
              const QRect& design) {
    auto* control = new Control(caption, parent);
    control->setObjectName(QString::fromLatin1(name));
    layout.Add(control, design);
    return control;
}

// Check boxes share a left of 24 and a width of 457; only the top differs.
QCheckBox* MakeCheckBox(QWidget* parent, DesignLayout& layout, const char* name, const QString& caption,
                        int top) {
    return Make<QCheckBox>(parent, layout, name, caption, QRect(24, top, 457, 25));
}

// Buttons share a top of 251 and a size of 89 × 25; only the left differs.
QPushButton* MakeButton(QWidget* parent, DesignLayout& layout, const char* name, const QString& caption,
                        int left) {
    return Make<QPushButton>(parent, layout, name, caption, QRect(left, 251, 89, 25));
}

} // namespace

// hook may be null; then the media key choice only changes the preference.
TfmSettings::TfmSettings(QWidget* owner, MediaKeyHook* hook) : QDialog(owner), m_hook(hook) {
    setObjectName(QStringLiteral("fmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlags(SkinMessageBox::BoxWindowFlags());
    setModal(true);

    scrbEnableMultimediaKeySupport = MakeCheckBox(this, m_layout, "scrbEnableMultimediaKeySupport",
                                                  QStringLiteral("Enable multimedia key support"), 16);
    scrbEnablePrescan = MakeCheckBox(
        this, m_layout, "scrbEnablePrescan",
        QStringLiteral("More precisely seeking and length detection, but longer track loading time"), 48);
    scrbEnablePrescan->setToolTip(
        QStringLiteral("Will be applied when changing a track or after restarting the program"));
    scrbAutoCreateLibRecordWhenCallingPlay = MakeCheckBox(
        this, m_layout, "scrbAutoCreateLibRecordWhenCallingPlay",
        QStringLiteral("Automatically create record in Library when calling Play File(s)/Directory command"),
        80);
    sslWhenUsingSkipCommercials = Make<QLabel>(
        this, m_layout, "sslWhenUsingSkipCommercials",
        QStringLiteral("When using Skip Commercials feature skip forward"), QRect(28, 120, 241, 13));
    // Made without Make because the spin box takes no caption.
    ssedSkipCommercialsSecs = new HeldSpinEdit(this);
    ssedSkipCommercialsSecs->setObjectName(QStringLiteral("ssedSkipCommercialsSecs"));
    m_layout.Add(ssedSkipCommercialsSecs, QRect(283, 117, 57, 20));
    // setRange comes before setValue so that 30 lies inside the range; LoadFromPreferences
    // overwrites it when the dialog is shown through ShowSettings.
    ssedSkipCommercialsSecs->setRange(5, 5400);
    ssedSkipCommercialsSecs->setSingleStep(1);
    ssedSkipCommercialsSecs->setValue(30);
    // Together with the fixup above, an unfinished out-of-range number is brought to the nearer
    // bound rather than back to the last good value.
    ssedSkipCommercialsSecs->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    sslSecondsOfTrack = Make<QLabel>(this, m_layout, "sslSecondsOfTrack", QStringLiteral("seconds of track"),
                                     QRect(349, 120, 79, 13));
    // The number sits inside a sentence: it is announced by the words before it and after it.
    ssedSkipCommercialsSecs->setAccessibleName(sslWhenUsingSkipCommercials->text());
    ssedSkipCommercialsSecs->setAccessibleDescription(sslSecondsOfTrack->text());
    scrbDisableHardwareMixing = MakeCheckBox(this, m_layout, "scrbDisableHardwareMixing",
                                             QStringLiteral("Disable hardware mixing"), 148);
    scrbDisableHardwareMixing->setToolTip(QStringLiteral(
        "Try this if you experience driver/hardware issues. Will be applied when changing a track or after "
        "restarting the program"));
    skbtOk = MakeButton(this, m_layout, "skbtOk", QStringLiteral("OK"), 156);
    skbtOk->setDefault(true);
    skbtOk->setAutoDefault(true);
    skbtCancel = MakeButton(this, m_layout, "skbtCancel", QStringLiteral("Cancel"), 260);
    skbtCancel->setAutoDefault(false);
    connect(skbtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(skbtCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The hardware-mixing box was added last and keeps the last place in the tab order.
    setTabOrder(scrbEnableMultimediaKeySupport, scrbEnablePrescan);
    setTabOrder(scrbEnablePrescan, scrbAutoCreateLibRecordWhenCallingPlay);
    setTabOrder(scrbAutoCreateLibRecordWhenCallingPlay, ssedSkipCommercialsSecs);
    setTabOrder(ssedSkipCommercialsSecs, skbtOk);
    setTabOrder(skbtOk, skbtCancel);
    setTabOrder(skbtCancel, scrbDisableHardwareMixing);
    // Initial focus; OK still takes Enter as the default button.
    scrbEnableMultimediaKeySupport->setFocus();

    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
}

void TfmSettings::dsfMainChangeSkinData() {
    // Apply runs before the geometry is read, so the size follows the scaled layout: at scale 1
    // that is 2 × 24 + 457 = 505 wide by 251 + 25 + 16 = 292 high.
    m_layout.Apply();
    const QRect reference = scrbEnableMultimediaKeySupport->geometry();
    const QRect ok = skbtOk->geometry();
    setFixedSize(2 * reference.left() + reference.width(), ok.top() + ok.height() + reference.top());
}

void TfmSettings::LoadFromPreferences() {
    scrbEnableMultimediaKeySupport->setChecked(MultimediaKeySupportEnabled);
    scrbEnablePrescan->setChecked(PrescanEnabled);
    scrbAutoCreateLibRecordWhenCallingPlay->setChecked(AutoCreateLibRecordWhenCallingPlay);
    // QSpinBox::setValue holds a stored value outside 5..5400 at the nearer bound.
    ssedSkipCommercialsSecs->setValue(SkipCommercialsSecs);
    scrbDisableHardwareMixing->setChecked(DisableHardwareMixing);
}

void TfmSettings::SaveToPreferences() {
    // The hook is set or removed only when the choice actually changes, so OK with the box
    // untouched leaves the hook as it is.
    const bool keys = scrbEnableMultimediaKeySupport->isChecked();
    if (keys != MultimediaKeySupportEnabled) {
        MultimediaKeySupportEnabled = keys;
        if (m_hook) {
            if (keys)
                m_hook->SetMMShellHook();
            else
                m_hook->UnSetMMShellHook();
        }
    }
    PrescanEnabled = scrbEnablePrescan->isChecked();
    AutoCreateLibRecordWhenCallingPlay = scrbAutoCreateLibRecordWhenCallingPlay->isChecked();
    // A number still being typed counts, held within the bounds like one confirmed.
    ssedSkipCommercialsSecs->interpretText();
    // Clamping again keeps the stored value in 5..5400 even if interpretText left the value
    // unchanged.
    SkipCommercialsSecs = std::clamp(ssedSkipCommercialsSecs->value(), 5, 5400);
    DisableHardwareMixing = scrbDisableHardwareMixing->isChecked();
}

int ShowSettings(QWidget* owner, MediaKeyHook* hook) {
    ScopedDialog<TfmSettings> dialog(owner, hook);
    // LoadFromPreferences runs before exec, so the controls open with the stored values.
    fmSettings = dialog.get();
    dialog->LoadFromPreferences();
    const int result = dialog->exec();
    fmSettings = nullptr;
    // The owner may have gone with the dialog while it was shown: then nothing is stored.
    if (!dialog.alive())
        return QDialog::Rejected;
    // Only OK stores; Cancel, Escape and closing give Rejected and leave every preference as it
    // was.
    if (result == QDialog::Accepted) {
        dialog->SaveToPreferences();
        // Runs after the controls' values have been copied into the preference variables.
        SaveGeneralPreferences();
    }
    return result;
}

} // namespace velmora
