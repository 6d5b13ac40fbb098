// Every command or menu the window's code names by a string ("actPlayPause", "miBack", ...) exists in
// the started window: a misspelt name would otherwise end the program only when its path runs.

#include "windowfixture.h"

#include <QDirIterator>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

class TestActionNames : public QObject {
    Q_OBJECT
    WindowFixture w;

private slots:
    void init() { w.SetUp(); }
    void cleanup() { w.TearDown(); }
    void everyNamedCommandExists();
};

namespace {

// The names in string literals of the user interface's and start-up's sources, with the file each
// was first seen in.
QMap<QString, QString> NamesInSources() {
    // The build names the source tree: __FILE__ can be relative to the build folder (a compiler cache
    // rewrites it so), and the test runs from a folder of its own.
    const QString top = QStringLiteral(VELMORA_SOURCE_DIR "/src/");
    static const QRegularExpression literal(QStringLiteral(R"re("((?:act|mi|tmi)[A-Z][A-Za-z0-9]*)")re"));
    QMap<QString, QString> names;
    for (const char* folder : {"ui", "app"}) {
        QDirIterator it(top + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                qFatal("cannot read %s", qPrintable(path));
            }
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = literal.globalMatch(text); match.hasNext();) {
                names.insert(match.next().captured(1), QFileInfo(path).fileName());
            }
        }
    }
    return names;
}

} // namespace

void TestActionNames::everyNamedCommandExists() {
    w.StartWith({});
    const QMap<QString, QString> names = NamesInSources();
    // The table of commands alone names dozens; far fewer means the sources were not found.
    QVERIFY2(names.size() > 40, qPrintable(QString::number(names.size())));

    QSet<QString> known;
    for (const QAction* action : w.fm().findChildren<QAction*>()) {
        known.insert(action->objectName());
    }
    for (const QMenu* menu : w.fm().findChildren<QMenu*>()) {
        known.insert(menu->objectName());
    }
    QStringList unknown;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!known.contains(it.key())) {
            unknown << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
        }
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestActionNames)
#include "tst_actionnames.moc"
