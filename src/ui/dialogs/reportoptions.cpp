/*
 * Asks for the options of one file report in a dialog whose controls sit at fixed pixel
 * rectangles, with no layout scaling. The constructor seeds the controls from a default
 * TReportOptions, Options reads them back into one, and Execute runs the dialog modally and hands
 * the options out only on OK. The leading-zeros box is enabled or disabled by the numbering box
 * through its toggled signal.
 */
#include "ui/dialogs/reportoptions.h"

#include "ui/kit/scopeddialog.h"
#include "ui/kit/skins.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace velmora {

namespace {

// Builds any control whose constructor takes a caption and a parent, names it and sets its
// geometry directly.
template <class Control>
Control* Place(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
    auto* control = new Control(caption, parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

} // namespace

TfmReportOptions::TfmReportOptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fmReportOptions"));
    setWindowTitle(QStringLiteral("Report Options"));
    // Overridden by setFixedSize in dsfMainChangeSkinData, which computes 433 × 289.
    resize(433, 285);

    // Created in tab order.
    scrbNumerateFilesInList =
        Place<QCheckBox>(this, "scrbNumerateFilesInList",
                         QStringLiteral("Numerate files / tracks in the list"), {24, 16, 385, 25});
    scrbAddLeadingZeros =
        Place<QCheckBox>(this, "scrbAddLeadingZeros", QStringLiteral("Add leading zeros"), {48, 48, 361, 25});
    scrbPrintFilenamesOnly = Place<QRadioButton>(this, "scrbPrintFilenamesOnly",
                                                 QStringLiteral("Print filenames only"), {24, 80, 187, 25});
    scrbPrintFullPath = Place<QRadioButton>(
        this, "scrbPrintFullPath", QStringLiteral("Print the full path to files"), {222, 80, 187, 25});
    scrbPrintDuration = Place<QCheckBox>(this, "scrbPrintDuration", QStringLiteral("Print their duration"),
                                         {24, 112, 385, 25});
    scrbPrintBitrate =
        Place<QCheckBox>(this, "scrbPrintBitrate", QStringLiteral("Print their bitrate"), {24, 144, 385, 25});
    scrbPrintFrequency = Place<QCheckBox>(this, "scrbPrintFrequency", QStringLiteral("Print their frequency"),
                                          {24, 176, 385, 25});
    scrbPrintChannelsCount =
        Place<QCheckBox>(this, "scrbPrintChannelsCount",
                         QStringLiteral("Print the number of channels per file"), {24, 208, 385, 25});
    skbtOk = Place<QPushButton>(this, "skbtOk", QStringLiteral("OK"), {135, 248, 75, 25});
    skbtCancel = Place<QPushButton>(this, "skbtCancel", QStringLiteral("Cancel"), {223, 248, 75, 25});

    // A QButtonGroup is exclusive by default, so checking one of the two radio buttons unchecks
    // the other; the group is owned by the dialog.
    auto* group = new QButtonGroup(this);
    group->addButton(scrbPrintFilenamesOnly);
    group->addButton(scrbPrintFullPath);

    // Every showing starts from these values; the full-path button is set to the opposite of
    // FilenamesOnly so that exactly one of the pair is checked.
    const TReportOptions defaults;
    scrbNumerateFilesInList->setChecked(defaults.Numerate);
    scrbAddLeadingZeros->setChecked(defaults.AddLeadingZeros);
    scrbPrintFilenamesOnly->setChecked(defaults.FilenamesOnly);
    scrbPrintFullPath->setChecked(!defaults.FilenamesOnly);
    scrbPrintDuration->setChecked(defaults.PrintDuration);
    scrbPrintBitrate->setChecked(defaults.PrintBitrate);
    scrbPrintFrequency->setChecked(defaults.PrintFrequency);
    scrbPrintChannelsCount->setChecked(defaults.PrintChannels);

    // Enter presses OK, and Cancel does not become the default button when it takes focus.
    skbtOk->setDefault(true);
    skbtOk->setAutoDefault(true);
    skbtCancel->setAutoDefault(false);
    connect(skbtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(skbtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Follows the check box however it changes (mouse, keyboard), not only on clicks.
    connect(scrbNumerateFilesInList, &QCheckBox::toggled, this, [this] { scrbNumerateFilesInListClick(); });
    // The boxes were checked before the connection above existed, so this call brings the
    // leading-zeros box's enabled state in line with the initial check.
    scrbNumerateFilesInListClick();

    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
}

bool TfmReportOptions::Execute(QWidget* owner, TReportOptions& options) {
    ScopedDialog<TfmReportOptions> dialog(owner);
    // A dialog destroyed while shown counts as Cancel, and its controls are not read.
    if (dialog->exec() != QDialog::Accepted || !dialog.alive()) {
        return false;
    }
    options = dialog->Options();
    return true;
}

TReportOptions TfmReportOptions::Options() const {
    TReportOptions o;
    o.Numerate = scrbNumerateFilesInList->isChecked();
    o.AddLeadingZeros = scrbAddLeadingZeros->isChecked();
    // Only the filenames-only button is read; with the group exclusive, full path is its negation.
    o.FilenamesOnly = scrbPrintFilenamesOnly->isChecked();
    o.PrintDuration = scrbPrintDuration->isChecked();
    o.PrintBitrate = scrbPrintBitrate->isChecked();
    o.PrintFrequency = scrbPrintFrequency->isChecked();
    o.PrintChannels = scrbPrintChannelsCount->isChecked();
    return o;
}

void TfmReportOptions::scrbNumerateFilesInListClick() {
    // While disabled the leading-zeros box keeps its state; numbering off makes it moot.
    scrbAddLeadingZeros->setEnabled(scrbNumerateFilesInList->isChecked());
}

void TfmReportOptions::dsfMainChangeSkinData() {
    // The first check box serves as the margin reference: 2 × 24 + 385 = 433 wide, and 248 + 25 +
    // 16 = 289 high below the buttons.
    const QRect reference = scrbNumerateFilesInList->geometry();
    const QRect ok = skbtOk->geometry();
    setFixedSize(2 * reference.left() + reference.width(), ok.top() + ok.height() + reference.top());
}

} // namespace velmora
