#pragma once

#include <QStringList>
#include <cstdint>

class QWidget;

namespace velmora {

class TdmMain;
class TfmReport;

// actGenerateReportExecute: asks for the report options over owner and, on OK, builds the report of the
// book AbookID (its name from dm) over FilePaths, the file list's paths in list order, probing the files
// on worker threads, and opens it in a new report window. Returns that window, or nullptr after Cancel.
TfmReport* GenerateReport(QWidget* owner, TdmMain& dm, std::int32_t AbookID, const QStringList& FilePaths);

} // namespace velmora
