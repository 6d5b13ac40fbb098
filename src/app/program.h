#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

class TfmMain;
struct TLibraryVersionCheck;

// The application object: a failure that leaves an event handler is reported through the program-wide
// handler, and the program goes on.
class VelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// The start and the end of the program, shared by main() and the window tests so that both start the
// same way.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The whole start at once, StartWindow and then FinishStart, as the window tests start. False when
    // the start failed: the failure was reported and the window must not be shown (window() is null
    // when not even the data module could be made).
    bool Start();
    // The first part, all that the window's first showing needs: the transport state afresh, the
    // preferences from the settings file, the data module and the main window filled with the last
    // book (the window's FormCreate). False as for Start.
    bool StartWindow();
    // The rest, once the window is on the screen: the audio libraries loaded, checked and the sound
    // output opened (on threads of their own, waited for here), then the window's FinishFormCreate
    // with the start-up steps. Nothing plays before. False after a failure was reported (and the end
    // asked for): the window then goes as after any failed start.
    bool FinishStart();
    // Runs work once the start has gone through: at once when it has, otherwise at the end of
    // FinishStart; dropped by a start that fails and by Stop.
    void WhenStarted(std::function<void()> work);
    // A start-up step for the window (TfmMain::AddStartupStep), kept for every later Start.
    void AddStartupStep(std::function<void(TfmMain&)> step) { m_startupSteps.push_back(std::move(step)); }
    void ClearStartupSteps() { m_startupSteps.clear(); }
    // The window's shut-down, then the window and the data module go; safe to call twice.
    void Stop();

    TfmMain* window() const { return m_window.get(); }

private:
    // The decoder libraries, the tempo library and the sound output (being opened by output), reported
    // in that order; false after a failure was reported (and the end asked for).
    static bool CheckAudioLibraries(const TLibraryVersionCheck& decoder,
                                    const TLibraryVersionCheck& tempoLibrary, std::future<QString>& output);

    std::unique_ptr<TfmMain> m_window;
    std::vector<std::function<void(TfmMain&)>> m_startupSteps;
    bool m_started = false;
    std::vector<std::function<void()>> m_whenStarted;
};

// main(): the application, the program's start, the message loop, the end.
int ProgramMain(int argc, char** argv);

// The start-up's two library version checks (the decoder libraries, then the tempo library). They are
// the playback layer's own checks; a test puts in one that reports a library of the wrong version.
using LibraryVersionCheckFn = TLibraryVersionCheck (*)();
struct LibraryVersionChecks {
    LibraryVersionCheckFn Decoder;
    LibraryVersionCheckFn Tempo;
};
LibraryVersionChecks& StartupVersionChecks();

} // namespace velmora
