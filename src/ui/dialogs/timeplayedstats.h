#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace velmora {

// Where the statistics window reads its two totals, in milliseconds, on every refresh: the main window
// hands in lookups of the current book's and of the overall time played.
struct TTimePlayedSource {
    std::function<std::int64_t()> CurrentAbookTimePlayed;
    std::function<std::int64_t()> OverallTimePlayed;
};

// fmTimePlayedStats: the current book's and the overall time played, refreshed every 300 ms while it is
// open. At most one exists; it does not block its owner.
class TfmTimePlayedStats : public QWidget {
    Q_OBJECT
public:
    TfmTimePlayedStats(QWidget* owner, TTimePlayedSource source);
    ~TfmTimePlayedStats() override;

    QLabel* sslCurrentAbookTimePlayedCaption;
    QLabel* sslCurrentAbookTimePlayed;
    QLabel* sslOverallTimePlayedCaption;
    QLabel* sslOverallTimePlayed;
    QPushButton* skbtClose;
    QTimer* tmrUpdate;

    void FormCreate();
    void tmrUpdateTimer();
    void skbtCloseClick();
    void dsfMainChangeSkinData();

protected:
    // FormClose: clears TimePlayedStatsShown, brings the owner forward, frees the window.
    void closeEvent(QCloseEvent* event) override;

private:
    TTimePlayedSource m_source;
};

// True from the window's creation until its close.
extern bool TimePlayedStatsShown;
// The open window, or nothing.
extern QPointer<TfmTimePlayedStats> fmTimePlayedStats;

// actShowTimePlayedStatsExecute: brings the open window forward, or opens one over owner. A trigger
// given (the main window's own action with its Ctrl+S) works in the statistics window as well.
TfmTimePlayedStats* ShowTimePlayedStats(QWidget* owner, const TTimePlayedSource& source,
                                        QAction* trigger = nullptr);

} // namespace velmora
