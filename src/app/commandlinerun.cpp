#include "app/commandlinerun.h"

#include "app/commandline.h"
#include "app/firstrun.h"
#include "app/program.h"
#include "platform/singleinstance.h"
#include "playlists/abook.h"
#include "store/dmmain.h"
#include "ui/mainwindow/library/commandlinehandler.h"
#include "ui/mainwindow/mainwindow.h"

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

} // namespace

void ProcessCommandLine(TfmMain& fm, const QStringList& arguments, const QString& currentFolder) {
    CommandLineHandler& handler = fm.commandLine();
    const CommandLineResult found =
        ReadCommandLine(arguments, currentFolder,
                        [&handler](const QString& fileName) { return handler.ImportAtStartup(fileName); });
    CarryOut(handler, found, &CommandLineHandler::PlayFilesAtStartup);
}

void oiMainNewInstanceLoad(TfmMain& fm, const QStringList& arguments, const QString& currentFolder) {
    CommandLineHandler& handler = fm.commandLine();
    if (arguments.isEmpty()) {
        handler.RestoreWindow();
        return;
    }
    const CommandLineResult found =
        ReadCommandLine(arguments, currentFolder, [&handler](const QString& fileName) {
            return handler.ImportFromSecondLaunch(fileName);
        });
    CarryOut(handler, found, &CommandLineHandler::PlayFilesFromSecondLaunch);
}

void AddCommandLineStep(Program& program, const LaunchCommandLine& launch) {
    program.AddStartupStep([launch](TfmMain& fm) {
        StartupSteps steps;
        steps.readAbookHeader = [](const QString& fileName) { return ReadAbookHeader(fileName); };
        steps.findAbookByName = [](const QString& name) { return dmMain->FindAbookByName(name); };
        steps.importNewAbook = [&fm](const QString& fileName, const QString& name) {
            fm.commandLine().ImportNewAbook(fileName, name);
        };
        steps.processCommandLine = [&fm, &launch] {
            ProcessCommandLine(fm, launch.arguments, launch.currentFolder);
        };
        RunFirstRunStep(steps, launch.currentFolder, launch.executableFolder, launch.documentsFolder);
    });
}

void ConnectSecondLaunches(OneInstance& oiMain, Program& program) {
    QObject::connect(
        &oiMain, &OneInstance::NewInstanceLoad, &oiMain,
        [&program](const QStringList& arguments, const QString& currentFolder) {
            // One that comes while the window is showing for the first time waits for the end of the
            // start: nothing may play before the audio library checks.
            program.WhenStarted([&program, arguments, currentFolder] {
                TfmMain* fm = program.window();
                if (fm == nullptr) {
                    return;
                }
                fm->RunCommand([fm, &arguments, &currentFolder] {
                    oiMainNewInstanceLoad(*fm, arguments, currentFolder);
                });
            });
        },
        Qt::QueuedConnection);
}

} // namespace velmora
