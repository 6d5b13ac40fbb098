#include "app/program.h"

#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/mainwindow.h"

#include <QTimer>
#include <cstdio>

namespace velmora {

namespace {

// The texts of the start's failures. The libraries are named as they are here; the decoder family
// accepts any later minor version of the major version we were built against.
const QString WrongDecoderVersion =
    QStringLiteral("An incorrect version of FFmpeg was loaded (%1 %2 or a later %3.x is required).");
const QString WrongTempoVersion = QStringLiteral("An incorrect version of %1 was loaded (%2 is required).");
const QString OutputFailed = QStringLiteral("Couldn't initialize digital output. Error: %1.");

void FailStart(const QString& text) {
    ShowMessageBox(text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
    RequestTermination();
}

// The benchmark of the start asks the program to say when its window stands idle, and to end then.
void ExitWhenIdleForBenchmark() {
    if (qEnvironmentVariableIsEmpty("VELMORA_BENCH_EXIT_WHEN_IDLE")) {
        return;
    }
    QTimer::singleShot(0, qApp, [] {
        std::fputs("velmora: idle\n", stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

} // namespace

bool VelmoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        ReportUnhandled(activeWindow(), failure);
        return false;
    }
}

LibraryVersionChecks& StartupVersionChecks() {
    static LibraryVersionChecks checks{&CheckDecoderLibraryVersion, &CheckTempoLibraryVersion};
    return checks;
}

Program::~Program() {
    Stop();
}

bool Program::CheckAudioLibraries() {
    // The decoder libraries must be the ones we were built against, and so must the tempo library.
    const TLibraryVersionCheck decoder = StartupVersionChecks().Decoder();
    if (!decoder.Ok) {
        const QString major = decoder.Required.section(QLatin1Char('.'), 0, 0);
        FailStart(WrongDecoderVersion.arg(decoder.Library, decoder.Required, major));
        return false;
    }
    const TLibraryVersionCheck tempoLibrary = StartupVersionChecks().Tempo();
    if (!tempoLibrary.Ok) {
        FailStart(WrongTempoVersion.arg(tempoLibrary.Library, tempoLibrary.Required));
        return false;
    }
    // Sound output on the default device, at 44100 Hz.
    QString error = InitSoundOutput();
    if (!error.isEmpty()) {
        while (error.endsWith(QLatin1Char('.'))) {
            error.chop(1);
        }
        FailStart(OutputFailed.arg(error));
        return false;
    }
    return true;
}

bool Program::Start() {
    Stop();
    PlaybackState = psStopped;
    InitPreferences();
    try {
        dmMain = std::make_unique<TdmMain>();
    } catch (const std::exception& failure) {
        // The empty library could not be written: there is nothing to start with.
        ReportUnhandled(nullptr, failure);
        return false;
    }
    // The window comes first: its message boxes show the failures of the checks.
    m_window = std::make_unique<TfmMain>();
    // The empty library could not be written when the data module was made, before any box could say
    // why: that reason, with the per-user file it names, is the first and only box of this start.
    const QString creationError = dmMain->TakePendingCreationError();
    if (!creationError.isEmpty()) {
        FailStart(creationError);
        return false;
    }
    if (!CheckAudioLibraries()) {
        return false;
    }
    for (const auto& step : m_startupSteps) {
        m_window->AddStartupStep([window = m_window.get(), step] { step(*window); });
    }
    return m_window->FormCreate() && m_window->ShowMainForm();
}

void Program::Stop() {
    if (m_window) {
        // The window's shut-down still needs the data module.
        m_window->FormDestroy();
        m_window.reset();
    }
    dmMain.reset();
    PlaybackState = psStopped;
}

int ProgramMain(int argc, char** argv) {
    VelmoraApplication app(argc, argv);
    Program program;
    int exitCode = 1;
    if (program.Start()) {
        program.window()->show();
        ExitWhenIdleForBenchmark();
        TfmMain::SetMessageLoopRunning(true);
        exitCode = QApplication::exec();
        TfmMain::SetMessageLoopRunning(false);
    }
    program.Stop();
    return exitCode;
}

} // namespace velmora
