#include "ui/dialogs/reportcommand.h"

#include "playback/uplayback.h"
#include "playlists/report.h"
#include "store/dmmain.h"
#include "ui/dialogs/reportoptions.h"
#include "ui/dialogs/reportwindow.h"

namespace velmora {

TfmReport* GenerateReport(QWidget* owner, TdmMain& dm, std::int32_t AbookID, const QStringList& FilePaths) {
    TReportOptions options;
    if (!TfmReportOptions::Execute(owner, options)) {
        return nullptr;
    }
    QStringList lines;
    // The probe opens a decoding stream of its own per file and touches no playback state, so several
    // run at once; a long book is probed in a fraction of the time.
    BuildReport(options, lines, dm.GetAbookName(AbookID), FilePaths, &GetFileInfo);
    return TfmReport::Open(owner, lines);
}

} // namespace velmora
