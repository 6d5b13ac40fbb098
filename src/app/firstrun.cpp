/*
 * Decides the last start-up step: on a first run it clears and saves the flag, then imports the
 * sample book found in one of three folders; otherwise, or when no folder holds it, it reads the
 * command line. All library and player work goes through the window's StartupSteps callbacks.
 */
#include "app/firstrun.h"

#include "app/commandline.h"
#include "common/preferences.h"

#include <QDir>
#include <exception>

namespace velmora {

void RunFirstRunStep(const StartupSteps& steps, const QString& currentFolder, const QString& executableFolder,
                     const QString& documentsFolder) {
    if (!FirstRun) {
        steps.processCommandLine();
        return;
    }
    FirstRun = false;
    SaveFirstRun();
    const QString folder = FindSampleFolder(currentFolder, executableFolder, documentsFolder);
    if (folder.isEmpty()) {
        steps.processCommandLine();
    } else {
        ImportSampleAbook(folder, steps);
    }
}

void ImportSampleAbook(const QString& folder, const StartupSteps& steps) {
    // A broken sample must not keep the player from starting: every failure here ends the step quietly.
    try {
        const QString fileName = QDir(folder).filePath(QString::fromLatin1(SamplePlaylistFileName));
        const QString name = steps.readAbookHeader(fileName);
        // A library book of the same name means the sample is already there, so control falls
        // through to reading the command line instead.
        if (steps.findAbookByName(name) == -1) {
            steps.importNewAbook(fileName, name);
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    // Reached only when no import happened; an exception from the command line is swallowed here
    // too.
    try {
        steps.processCommandLine();
    } catch (const std::exception&) {
    }
}

} // namespace velmora
