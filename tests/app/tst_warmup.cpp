// The start's warm-up thread uses Qt before the application object exists; the application must still
// take the program's own thread for its main thread, and say nothing against it.

#include "app/warmup.h"

#include <QApplication>
#include <QtTest>

namespace {

// What Qt said while the application was made.
QStringList& SaidAtStart() {
    static QStringList said;
    return said;
}

void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    SaidAtStart().append(message);
}

} // namespace

class TestWarmUp : public QObject {
    Q_OBJECT

private slots:
    void theApplicationKeepsTheProgramsThread() {
        const QString said = SaidAtStart().join(QLatin1Char('\n'));
        QVERIFY2(!said.contains(QLatin1String("main() thread")), qPrintable(said));
        // Work queued to the application's thread is done by its message loop.
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char** argv) {
    qInstallMessageHandler(&Collect);
    {
        // Run to its end before the application exists, as a slow start may have it.
        const velmora::StartWarmUp warmUp;
    }
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    TestWarmUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_warmup.moc"
