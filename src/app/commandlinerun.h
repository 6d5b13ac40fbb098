#pragma once

#include "app/commandline.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The command line carried out by the window: the start's own (ProcessCommandLine, after the first-run
// step) and every second launch's (oiMainNewInstanceLoad). Reading it is ReadCommandLine's; the window's
// CommandLineHandler carries out what was found.
namespace velmora {

class OneInstance;
class Program;
class TfmMain;

// What the start knows of its launch.
struct LaunchCommandLine {
    QStringList arguments;                  // without the program's own path, as PrepareCommandLine left them
    QList<PreparedCommandLine::List> lists; // the list files its arguments refer to
    QString currentFolder;
    QString executableFolder; // where the installed sample is looked for
    QString documentsFolder;
};

// The start's command line: nothing without arguments; otherwise an import, files appended to the
// current book, files played as a book of their own, or Create New. The list files it read are deleted
// before their lines are used.
void ProcessCommandLine(TfmMain& fm, const LaunchCommandLine& launch);

// A second launch's command line, relative paths resolved against that launch's own folder, with the
// bytes of the list files it read: without arguments the window comes back from the tray and to the
// front.
void oiMainNewInstanceLoad(TfmMain& fm, const QStringList& arguments, const QString& currentFolder,
                           const QList<QByteArrayView>& lists = {});

// The last step of the start, once the last book is loaded: the first-run sample when FirstRun is set
// (which clears it), else the command line. The list files' bytes are let go once it has been read.
void AddCommandLineStep(Program& program, const LaunchCommandLine& launch);

// Every hand-over of a later launch goes to the program's window from the event loop, also while a
// modal box is open; one that arrives before the start has finished waits for it, one that arrives
// while no window runs is dropped.
void ConnectSecondLaunches(OneInstance& oiMain, Program& program);

} // namespace velmora
