/*
 * Shows one report in a non-modal top-level window, with a toolbar of three buttons over a plain
 * text edit, and writes report text to disk. Open creates the window, fills it and shows it,
 * leaving fmReport pointing at it. Because the window deletes itself on close, that QPointer reads
 * null afterwards. The Save button runs the save dialog and passes the chosen name and the edit's
 * current text to SaveReportText, which writes CR LF line ends and throws Error on failure.
 */
#include "ui/dialogs/reportwindow.h"

#include "common/error.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

// Being a QPointer, it reads null once the window it points to is destroyed.
QPointer<TfmReport> fmReport;

namespace {

// Text-only tool buttons of one fixed width, appended in call order, so the toolbar shows them
// left to right as they are created.
QToolButton* AddButton(QToolBar* bar, const char* name, const QString& caption) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFixedWidth(120);
    bar->addWidget(button);
    return button;
}

} // namespace

// Qt::Window makes it a separate top-level window although it has an owner; WA_DeleteOnClose frees
// it when it is closed.
TfmReport::TfmReport(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("fmReport"));
    setWindowTitle(QStringLiteral("Report"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(501, 288);

    stoolbMain = new QToolBar(this);
    stoolbMain->setObjectName(QStringLiteral("stoolbMain"));
    stoolbMain->setFixedHeight(25);
    stoolbMain->setMovable(false);
    ssbtCopyToClipboard = AddButton(stoolbMain, "ssbtCopyToClipboard", QStringLiteral("&Copy to Clipboard"));
    ssbtSaveToFile = AddButton(stoolbMain, "ssbtSaveToFile", QStringLiteral("&Save to File\u2026"));
    ssbtClose = AddButton(stoolbMain, "ssbtClose", QStringLiteral("Close"));

    smemMain = new QPlainTextEdit(this);
    smemMain->setObjectName(QStringLiteral("smemMain"));
    smemMain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    smemMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    smemMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The edit's own scroll bar, given an object name; the always-on policy above keeps it
    // visible.
    sscrbVert = smemMain->verticalScrollBar();
    sscrbVert->setObjectName(QStringLiteral("sscrbVert"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    smemMain->setFont(font);
    QPalette palette = smemMain->palette();
    // The text colour is set to black on the edit's palette, whatever palette it had before.
    palette.setColor(QPalette::Text, Qt::black);
    smemMain->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stoolbMain);
    layout->addWidget(smemMain);

    sdSaveReport.Title = QStringLiteral("Save report to file");
    sdSaveReport.Filter = QStringLiteral("Text Documents (*.txt)|*.txt|All Files (*.*)|*.*");
    sdSaveReport.DefaultExt = QStringLiteral("txt");
    sdSaveReport.OverwritePrompt = true;

    connect(ssbtCopyToClipboard, &QToolButton::clicked, this, [this] { ssbtCopyToClipboardClick(); });
    connect(ssbtSaveToFile, &QToolButton::clicked, this, [this] { ssbtSaveToFileClick(); });
    connect(ssbtClose, &QToolButton::clicked, this, [this] { ssbtCloseClick(); });
}

TfmReport* TfmReport::Open(QWidget* owner, const QStringList& lines) {
    fmReport = new TfmReport(owner);
    fmReport->SetLines(lines);
    fmReport->show();
    return fmReport;
}

void TfmReport::SetLines(const QStringList& lines) {
    smemMain->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfmReport::ssbtCopyToClipboardClick() {
    // The whole text goes to the clipboard, and selecting all marks in the edit what was copied.
    smemMain->selectAll();
    QApplication::clipboard()->setText(smemMain->toPlainText());
}

void TfmReport::ssbtSaveToFileClick() {
    // Cancel in the save dialog writes nothing.
    if (!sdSaveReport.Execute(this)) {
        return;
    }
    SaveReportText(sdSaveReport.FileName, smemMain->toPlainText());
}

void TfmReport::ssbtCloseClick() {
    close();
}

void SaveReportText(const QString& fileName, const QString& text) {
    // Line breaks in the edit's plain text are single LF characters, so each one ends a line
    // before CR LF is appended.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break does not start another line, as in the edit box the text came from.
    if (lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    QFile file(fileName);
    // Truncate replaces any earlier content of the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    // A short write or a failed flush is reported with the file's error string; the QFile closes
    // the file when it goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw Error(QStringLiteral("Cannot write file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
}

} // namespace velmora
