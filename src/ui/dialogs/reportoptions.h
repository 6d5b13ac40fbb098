#pragma once

#include "playlists/report.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace velmora {

// fmReportOptions: asks for the options of one file report. The options are not remembered; every
// showing starts from the dialog's defaults.
class TfmReportOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfmReportOptions(QWidget* owner);

    // Shows the dialog modally over owner; true with the chosen options when it closes with OK.
    static bool Execute(QWidget* owner, TReportOptions& options);

    // What the controls say now.
    TReportOptions Options() const;

    QCheckBox* scrbNumerateFilesInList;
    QCheckBox* scrbAddLeadingZeros;
    QRadioButton* scrbPrintFilenamesOnly;
    QRadioButton* scrbPrintFullPath;
    QCheckBox* scrbPrintDuration;
    QCheckBox* scrbPrintBitrate;
    QCheckBox* scrbPrintFrequency;
    QCheckBox* scrbPrintChannelsCount;
    QPushButton* skbtOk;
    QPushButton* skbtCancel;

    void scrbNumerateFilesInListClick();
    void dsfMainChangeSkinData();
};

} // namespace velmora
