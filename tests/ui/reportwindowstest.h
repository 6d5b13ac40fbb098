#pragma once

// What the report tests look for among the program's top-level windows.

#include "ui/dialogs/reportwindow.h"
#include "ui/dialogs/timeplayedstats.h"

#include <QApplication>
#include <QList>

namespace velmora::test {

// The report windows on screen, oldest first.
inline QList<TfmReport*> ReportWindows() {
    QList<TfmReport*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* report = qobject_cast<TfmReport*>(widget); report && report->isVisible()) {
            found.append(report);
        }
    }
    return found;
}

// How many statistics windows exist, shown or not.
inline int StatsWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<TfmTimePlayedStats*>(widget) != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace velmora::test
