/*
 * Builds a non-modal window showing two played-time totals. It reads them through the caller's
 * lookups, in milliseconds, and shows them as whole seconds, once at construction and then on
 * every 300 ms timer tick. ShowTimePlayedStats raises the existing window instead of creating a
 * second one while both the flag TimePlayedStatsShown and the guarded pointer fmTimePlayedStats
 * hold. Closing clears the flag, brings the owner forward and lets WA_DeleteOnClose delete the
 * window, which nulls the pointer. The destructor clears the flag when the owner deletes the
 * window without a close.
 */
#include "ui/dialogs/timeplayedstats.h"

#include "common/commonfuncs.h"
#include "ui/kit/skins.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace velmora {

// Set by ShowTimePlayedStats, cleared by closeEvent and by the destructor of the window
// fmTimePlayedStats points to.
bool TimePlayedStatsShown = false;
// A QPointer becomes null when its window is destroyed, so ShowTimePlayedStats never raises a
// deleted window.
QPointer<TfmTimePlayedStats> fmTimePlayedStats;

namespace {

// Value labels get bold 24-pixel Arial centred in their box. Captions keep the inherited font, and
// the constructor shrinks them to their text.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, bool value) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    if (value) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(24);
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
    }
    return label;
}

// Whole seconds: the fraction is dropped, not rounded.
QString PlayedText(const std::function<std::int64_t()>& lookup) {
    // For example, 3,725,999 ms becomes 3725 before formatting. A lookup that was never set counts
    // as 0 instead of being called.
    return FormatSeconds(lookup ? lookup() / 1000 : 0);
}

} // namespace

// A top-level window with only a title, a system menu and a close button. Because owner is its
// parent, it is deleted with the owner.
TfmTimePlayedStats::TfmTimePlayedStats(QWidget* owner, TTimePlayedSource source)
    : QWidget(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_source(std::move(source)) {
    setObjectName(QStringLiteral("fmTimePlayedStats"));
    setWindowTitle(QStringLiteral("Time Played Stats"));
    // Each close deletes the window, so every ShowTimePlayedStats after a close builds a fresh
    // one.
    setAttribute(Qt::WA_DeleteOnClose);

    sslCurrentAbookTimePlayedCaption =
        AddLabel(this, "sslCurrentAbookTimePlayedCaption", QStringLiteral("Current audiobook time played:"),
                 {16, 12, 151, 13}, false);
    // adjustSize keeps the designed top-left corner and replaces only the width and height with
    // what the caption's text needs.
    sslCurrentAbookTimePlayedCaption->adjustSize();
    sslCurrentAbookTimePlayed =
        AddLabel(this, "sslCurrentAbookTimePlayed", QStringLiteral("0:00:00"), {16, 28, 206, 24}, true);
    sslOverallTimePlayedCaption = AddLabel(this, "sslOverallTimePlayedCaption",
                                           QStringLiteral("Overall time played:"), {16, 60, 96, 13}, false);
    sslOverallTimePlayedCaption->adjustSize();
    sslOverallTimePlayed =
        AddLabel(this, "sslOverallTimePlayed", QStringLiteral("0:00:00"), {16, 76, 206, 24}, true);
    skbtClose = new QPushButton(QStringLiteral("Close"), this);
    skbtClose->setObjectName(QStringLiteral("skbtClose"));
    skbtClose->setGeometry(79, 108, 80, 25);
    connect(skbtClose, &QPushButton::clicked, this, [this] { skbtCloseClick(); });

    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    tmrUpdate->setInterval(300);
    connect(tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
    // FormCreate fills the labels right away, so the first 300 ms do not show the "0:00:00"
    // placeholders.
    tmrUpdate->start();

    OnChangeSkinData(this, [this] { dsfMainChangeSkinData(); });
    FormCreate();
}

TfmTimePlayedStats::~TfmTimePlayedStats() {
    // Also when the owner takes the window with it, without a close.
    if (fmTimePlayedStats == this) {
        TimePlayedStatsShown = false;
    }
}

void TfmTimePlayedStats::FormCreate() {
    tmrUpdateTimer();
}

void TfmTimePlayedStats::tmrUpdateTimer() {
    sslCurrentAbookTimePlayed->setText(PlayedText(m_source.CurrentAbookTimePlayed));
    sslOverallTimePlayed->setText(PlayedText(m_source.OverallTimePlayed));
}

void TfmTimePlayedStats::skbtCloseClick() {
    close();
}

void TfmTimePlayedStats::dsfMainChangeSkinData() {
    const QRect reference = sslOverallTimePlayed->geometry();
    const QRect close = skbtClose->geometry();
    // With the designed geometry, the width is 2*16+206 = 238 and the height is 108+25+12 = 145.
    // The margins on the left and right, and above and below, come out equal.
    setFixedSize(2 * reference.left() + reference.width(),
                 close.top() + close.height() + sslCurrentAbookTimePlayedCaption->geometry().top());
}

void TfmTimePlayedStats::closeEvent(QCloseEvent* event) {
    // This is cleared here, before deletion, so a ShowTimePlayedStats run from a slot while the
    // window is closing opens a new window rather than raising this one.
    TimePlayedStatsShown = false;
    if (QWidget* owner = parentWidget()) {
        owner->raise();
        owner->activateWindow();
    }
    event->accept(); // WA_DeleteOnClose frees the window
}

TfmTimePlayedStats* ShowTimePlayedStats(QWidget* owner, const TTimePlayedSource& source, QAction* trigger) {
    // Both are checked: the flag alone could outlive the window, and the pointer alone could point
    // to a window that is still closing.
    if (TimePlayedStatsShown && fmTimePlayedStats) {
        fmTimePlayedStats->raise();
        fmTimePlayedStats->activateWindow();
        return fmTimePlayedStats;
    }
    fmTimePlayedStats = new TfmTimePlayedStats(owner, source);
    if (trigger != nullptr) {
        // The action is shared, not copied, so its shortcut also fires while this window has the
        // focus.
        fmTimePlayedStats->addAction(trigger);
    }
    fmTimePlayedStats->show();
    TimePlayedStatsShown = true;
    return fmTimePlayedStats;
}

} // namespace velmora
