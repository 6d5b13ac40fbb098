#include "app/commandlinerun.h"

#include "app/commandline.h"
#include "app/firstrun.h"
#include "app/program.h"
#include "platform/singleinstance.h"
#include "playlists/abook.h"
#include "store/dmmain.h"
#include "ui/mainwindow/library/commandlinehandler.h"
#include "ui/mainwindow/mainwindow.h"

#include <QScopeGuard>
#include <memory>

namespace velmora {

namespace {

// What the parser found, carried out; a start and a second launch differ only in how files are played.
void CarryOut(CommandLineHandler& handler, const CommandLineResult& found,
              void (CommandLineHandler::*playFiles)(const QStringList&)) {
    switch (found.action) {
    case CommandLineResult::Action::AppendFiles:
        handler.AppendFiles(found.files);
        break;
    case CommandLineResult::Action::PlayFiles:
        (handler.*playFiles)(found.files);
        break;
    case CommandLineResult::Action::CreateNew:
        handler.CreateNew();
        break;
    case CommandLineResult::Action::NoArguments:
    case CommandLineResult::Action::Imported:
    case CommandLineResult::Action::Nothing:
        break;
    }
}

// The private copies of playlists a launch read from pipes, which this command line names: the window
// removes each once no import waits for it any more.
void HandOverCopies(CommandLineHandler& handler, const QStringList& arguments, const QString& currentFolder) {
    for (const QString& argument : arguments) {
        if (const QString playlist = ImportArgumentPath(argument, currentFolder); IsHandOverCopy(playlist)) {
            handler.KeepCopyUntilImported(playlist);
        }
    }
    handler.ReleaseCopies();
}

// A copy of a playlist from a pipe has no folder of its own: its relative entries resolve where those
// of the command line do.
QString CopyBaseFolder(const QString& playlist, const QString& currentFolder) {
    return IsHandOverCopy(playlist) ? currentFolder : QString();
}

} // namespace

void ProcessCommandLine(TfmMain& fm, const LaunchCommandLine& launch) {
    CommandLineHandler& handler = fm.commandLine();
    QList<QByteArrayView> lists;
    for (const PreparedCommandLine::List& list : launch.lists) {
        lists.append(list.bytes);
    }
    // Their lines are here: the list files the command line still refers to go first.
    for (qsizetype i = 0; i < launch.lists.size(); ++i) {
        if (!launch.lists[i].file.isEmpty() && launch.arguments.contains(ListArgument(i))) {
            DeleteListFile(launch.lists[i].file);
        }
    }
    const auto copiesDone =
        qScopeGuard([&] { HandOverCopies(handler, launch.arguments, launch.currentFolder); });
    const CommandLineResult found = ReadCommandLine(
        launch.arguments, launch.currentFolder,
        [&handler, &launch](const QString& fileName) {
            return handler.ImportAtStartup(fileName, CopyBaseFolder(fileName, launch.currentFolder));
        },
        lists);
    CarryOut(handler, found, &CommandLineHandler::PlayFilesAtStartup);
}

void oiMainNewInstanceLoad(TfmMain& fm, const QStringList& arguments, const QString& currentFolder,
                           const QList<QByteArrayView>& lists) {
    CommandLineHandler& handler = fm.commandLine();
    if (arguments.isEmpty()) {
        handler.RestoreWindow();
        return;
    }
    const auto copiesDone = qScopeGuard([&] { HandOverCopies(handler, arguments, currentFolder); });
    const CommandLineResult found = ReadCommandLine(
        arguments, currentFolder,
        [&handler, &currentFolder](const QString& fileName) {
            return handler.ImportFromSecondLaunch(fileName, CopyBaseFolder(fileName, currentFolder));
        },
        lists);
    CarryOut(handler, found, &CommandLineHandler::PlayFilesFromSecondLaunch);
}

void AddCommandLineStep(Program& program, const LaunchCommandLine& given) {
    program.AddStartupStep([shared = std::make_shared<LaunchCommandLine>(given)](TfmMain& fm) {
        LaunchCommandLine& launch = *shared;
        StartupSteps steps;
        steps.readAbookHeader = [](const QString& fileName) { return ReadAbookHeader(fileName); };
        steps.findAbookByName = [](const QString& name) { return dmMain->FindAbookByName(name); };
        steps.importNewAbook = [&fm](const QString& fileName, const QString& name) {
            fm.commandLine().ImportNewAbook(fileName, name);
        };
        steps.processCommandLine = [&fm, &launch] {
            ProcessCommandLine(fm, launch);
            // Their lines are in, and their files gone: the lists' bytes need not be held any longer.
            launch.lists.clear();
        };
        RunFirstRunStep(steps, launch.currentFolder, launch.executableFolder, launch.documentsFolder);
    });
}

void ConnectSecondLaunches(OneInstance& oiMain, Program& program) {
    QObject::connect(
        &oiMain, &OneInstance::NewInstanceLoad, &oiMain,
        [&program](const QStringList& arguments, const QString& currentFolder, const HandOverLists& lists) {
            // One that comes while the window is showing for the first time waits for the end of the
            // start: nothing may play before the audio library checks. The lists are held until then.
            program.WhenStarted([&program, arguments, currentFolder, lists] {
                TfmMain* fm = program.window();
                if (fm == nullptr) {
                    return;
                }
                fm->RunCommand([fm, &arguments, &currentFolder, &lists] {
                    oiMainNewInstanceLoad(*fm, arguments, currentFolder, lists.views());
                });
            });
        },
        Qt::QueuedConnection);
}

} // namespace velmora
