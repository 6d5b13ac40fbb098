#pragma once

// What the transport's test programs share: the fixture files and a window started on a library book of
// them, with the commands and looks those tests check.

#include "ui/kit/skinslider.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "windowfixture.h"

#include <QAction>
#include <QObject>
#include <QTreeView>
#include <QtTest>

namespace velmora::test {

const QString Short1 = QStringLiteral("tone_cbr_44100_2.mp3"); // 3 s
const QString Short2 = QStringLiteral("tone_vbr_44100_2.mp3"); // 3 s
const QString Long = QStringLiteral("tone_long_44100_1.mp3");  // 20 s
const QString Text = QStringLiteral("text.mp3");               // no decoder opens it

class TransportTest : public QObject {
protected:
    WindowFixture w;

    Transport& tr() const { return w.fm().transport(); }
    TransportPanel& panel() const { return w.panel(); }
    QAction* act(const char* name) const { return w.action(QLatin1String(name)); }

    // A library book of fixtures (by name), made the last book and loaded by a start of the window.
    std::int32_t StartWithBook(const QStringList& names, int currentFile = -1, std::int64_t posMs = 0) {
        QStringList paths;
        for (const QString& name : names) {
            paths << (name.startsWith(QLatin1Char('/')) ? name : Fixture(name));
        }
        const std::int32_t id = w.AddBook(
            {.name = QStringLiteral("Book"), .files = paths, .currentFile = currentFile, .posMs = posMs});
        w.SetLastAbook(id);
        if (!w.Start()) {
            qWarning("the window did not start");
        }
        return id;
    }

    QList<std::int32_t> Files(std::int32_t id) { return w.FileIDs(id); }

    // A command by its action's name, or "dblclick": the file list's double click on its first row.
    void Issue(const QString& command) const {
        if (command == QLatin1String("dblclick")) {
            QTreeView* list = w.fm().vstFileList;
            list->setCurrentIndex(list->model()->index(0, 0));
            tr().vstFileListDblClick();
        } else {
            w.action(command)->trigger();
        }
    }

    // The looks of the Play/Pause command: image, caption, hint.
    void CheckLook(int image, const QString& caption, const QString& hint) const {
        QCOMPARE(panel().PlayPauseImage(), image);
        QCOMPARE(act("actPlayPause")->text(), caption);
        QCOMPARE(act("actPlayPause")->toolTip(), hint);
    }

    qint64 BookTimePlayed(std::int32_t id) const { return w.BookField(id, "AbookTimePlayed").toLongLong(); }
};

} // namespace velmora::test
