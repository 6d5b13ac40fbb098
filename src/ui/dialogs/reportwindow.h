#pragma once

#include "ui/kit/filedialogs.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QScrollBar;
class QToolBar;
class QToolButton;

namespace velmora {

// fmReport: one file report as editable text, to copy or to save. Every report has a window of its own,
// owned by the window that opened it; it does not block its owner and frees itself when closed.
class TfmReport : public QWidget {
    Q_OBJECT
public:
    explicit TfmReport(QWidget* owner);

    // Creates a report window over owner, fills it with lines and shows it without waiting.
    static TfmReport* Open(QWidget* owner, const QStringList& lines);

    // One line of text per report line.
    void SetLines(const QStringList& lines);

    QToolBar* stoolbMain;
    QToolButton* ssbtCopyToClipboard;
    QToolButton* ssbtSaveToFile;
    QToolButton* ssbtClose;
    QPlainTextEdit* smemMain;
    QScrollBar* sscrbVert;
    FileDialog sdSaveReport{FileDialog::Mode::Save};

    void ssbtCopyToClipboardClick();
    // A file that cannot be written throws velmora::Error for the program-wide handler; the window
    // stays as it was.
    void ssbtSaveToFileClick();
    void ssbtCloseClick();
};

// The most recently created report window, while it is being filled.
extern QPointer<TfmReport> fmReport;

// Writes text to fileName, replacing what was there: UTF-8 without a byte-order mark, every line (the
// last one too) ended by CR LF. Throws velmora::Error with the reason when the file cannot be created or
// written.
void SaveReportText(const QString& fileName, const QString& text);

} // namespace velmora
