#pragma once

// playerctl, a real MPRIS client, run from a test whose own event loop has to answer it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test {

struct ToolRun {
    int exitCode = -1; // -1: it did not start, crashed or hung
    QString out;
};

// Runs playerctl without blocking our event loop, which has to answer it.
inline ToolRun Playerctl(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("playerctl"), args);
    ToolRun run;
    if (!process.waitForStarted(10000)) {
        return run;
    }
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return run;
}

} // namespace velmora::test
