#pragma once

#include <QObject>
#include <QStringList>

namespace velmora {

class TfmMain;
struct TransportState;

// Generate Report and Show Time Played Stats: the current book's file report and the time-played
// window, both over the book the transport state holds as current.
class ReportCommands : public QObject {
    Q_OBJECT
public:
    explicit ReportCommands(TfmMain& fm);

    // Asks for the options, then opens the report of the file list's files, in list order.
    void actGenerateReportExecute();
    // Opens the statistics window, or brings the open one forward.
    void actShowTimePlayedStatsExecute();

private:
    QStringList FileListPaths() const;

    TfmMain& m_fm;
    TransportState& m_state;
};

} // namespace velmora
