#pragma once

#include <QString>
#include <functional>

// The last step of the start-up: the sample book on the first run of an installation, else the command
// line. The window supplies the steps that touch the library and the player.
namespace velmora {

struct StartupSteps {
    // The playlist's book name; throws (velmora::Error or another std::exception) for an invalid playlist.
    std::function<QString(const QString& playlistFileName)> readAbookHeader;
    // The library book of that exact name, or -1.
    std::function<int(const QString& abookName)> findAbookByName;
    // A new library book from the playlist, made current (and played when the preference says so).
    std::function<void(const QString& playlistFileName, const QString& abookName)> importNewAbook;
    // The start's own command line.
    std::function<void()> processCommandLine;
};

// With FirstRun set: clears and saves it first, so the search happens on one start only, then imports
// the sample from the first folder that holds it, or reads the command line when none does. Without
// FirstRun: reads the command line.
void RunFirstRunStep(const StartupSteps& steps, const QString& currentFolder, const QString& executableFolder,
                     const QString& documentsFolder);

// Imports the sample in folder unless the library holds a book of its name (the command line is read
// then instead). An unreadable or invalid sample ends the step quietly; the command line is not read.
void ImportSampleAbook(const QString& folder, const StartupSteps& steps);

} // namespace velmora
