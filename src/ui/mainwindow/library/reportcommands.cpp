#include "ui/mainwindow/library/reportcommands.h"

#include "common/transportstate.h"
#include "store/dmmain.h"
#include "ui/dialogs/reportcommand.h"
#include "ui/dialogs/timeplayedstats.h"
#include "ui/mainwindow/library/booklists.h"
#include "ui/mainwindow/mainwindow.h"

namespace velmora {

ReportCommands::ReportCommands(TfmMain& fm) : m_fm(fm), m_state(fm.state()) {
    fm.Bind(QStringLiteral("actGenerateReport"), this, &ReportCommands::actGenerateReportExecute);
    fm.Bind(QStringLiteral("actShowTimePlayedStats"), this, &ReportCommands::actShowTimePlayedStatsExecute);
}

QStringList ReportCommands::FileListPaths() const {
    QStringList paths;
    const QVector<TFileNodeData>& nodes = m_fm.fileListModel()->nodes();
    paths.reserve(nodes.size());
    for (const TFileNodeData& node : nodes) {
        paths.append(node.FilePath);
    }
    return paths;
}

void ReportCommands::actGenerateReportExecute() {
    GenerateReport(&m_fm, *dmMain, m_state.Player.CurAbookID, FileListPaths());
}

void ReportCommands::actShowTimePlayedStatsExecute() {
    // The current book is looked up on every refresh, so a switch of books shows within one refresh.
    TransportState* state = &m_state;
    const TTimePlayedSource source{[state] { return dmMain->GetTimePlayedOfBook(state->Player.CurAbookID); },
                                   [] { return dmMain->GetTotalTimePlayed(); }};
    // The window takes the command along, so that Ctrl+S works in it too.
    ShowTimePlayedStats(&m_fm, source, m_fm.action(QStringLiteral("actShowTimePlayedStats")));
}

} // namespace velmora
