#include "app/program.h"

#include "app/commandlinerun.h"
#include "app/endsignals.h"

#include "common/messagebox.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "common/transportstate.h"
#include "platform/singleinstance.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/mainwindow.h"

#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <future>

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

// Runs its work once, just after the window's first expose has been painted and put on the screen
// (QWidgetWindow paints and flushes inside the expose; the queued call runs after it).
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWindow* window, std::function<void()> work) : QObject(window), m_work(std::move(work)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !m_done && static_cast<QWindow*>(watched)->isExposed()) {
            m_done = true;
            QMetaObject::invokeMethod(
                this, [this] { m_work(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_work;
    bool m_done = false;
};

// The benchmark of the start asks the program to say when its window is first on the screen, and to
// end then.
void ExitAfterFirstPaintForBenchmark() {
    std::fputs("velmora: painted\n", stdout);
    std::fflush(stdout);
    QCoreApplication::quit();
}

// A signal to end: every dialog waiting for the user is answered as Escape answers it (no confirmation
// is given by a signal), then the window closes as Exit closes it; the program's end stores the time
// played, the position and the layout.
void EndAsExitDoes(Program& program) {
    for (int open = 0; open < 16; ++open) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            break;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    if (TfmMain* window = program.window()) {
        window->close();
    }
    QCoreApplication::quit();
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

bool Program::CheckAudioLibraries(const TLibraryVersionCheck& decoder,
                                  const TLibraryVersionCheck& tempoLibrary, std::future<QString>& output) {
    // The decoder libraries must be the ones we were built against, and so must the tempo library.
    if (!decoder.Ok) {
        const QString major = decoder.Required.section(QLatin1Char('.'), 0, 0);
        FailStart(WrongDecoderVersion.arg(decoder.Library, decoder.Required, major));
        return false;
    }
    if (!tempoLibrary.Ok) {
        FailStart(WrongTempoVersion.arg(tempoLibrary.Library, tempoLibrary.Required));
        return false;
    }
    // Sound output on the default device, at 44100 Hz.
    QString error = output.get();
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
    // The empty library could not be written when the data module was made, before any box could say
    // why: that reason, with the per-user file it names, is the first and only box of this start.
    if (const QString creationError = dmMain->TakePendingCreationError(); !creationError.isEmpty()) {
        m_window = std::make_unique<TfmMain>();
        FailStart(creationError);
        return false;
    }
    // Opening the sound output (SDL and the device) takes a while: it opens on a thread of its own (the
    // engine guards its own state) while the window is built. Nothing plays before the window's own
    // start, which comes only after the checks below have passed and the output is open; after a failed
    // check the window's shut-down closes the output again.
    std::future<QString> output = std::async(std::launch::async, &InitSoundOutput);
    // The window comes first: its message boxes show the failures of the checks.
    m_window = std::make_unique<TfmMain>();
    // FFmpeg's libraries (some 130 with their dependencies) are not mapped before main() but opened
    // here, on a thread of their own. Not earlier: the dynamic loader opens one library at a time, and a
    // load running beside the application's and the window's own (Qt's plugins) held those up longer
    // than it saved. Whatever needs the libraries waits for them, their version check first.
    BeginLoadingDecoderLibraries();
    const TLibraryVersionCheck decoder = StartupVersionChecks().Decoder();
    const TLibraryVersionCheck tempoLibrary =
        decoder.Ok ? StartupVersionChecks().Tempo() : TLibraryVersionCheck{};
    if (!CheckAudioLibraries(decoder, tempoLibrary, output)) {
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
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString currentFolder = QDir::currentPath();
    // One instance per user: a later launch hands its command line over and ends before any window.
    LocalSocketInstance oiMain;
    if (oiMain.Start(arguments, currentFolder) == OneInstance::Role::SecondLaunch) {
        return 0;
    }
    Program program;
    AddCommandLineStep(program, {arguments, currentFolder, QCoreApplication::applicationDirPath(),
                                 GetSpecialFolderPath(CSIDL_PERSONAL)});
    ConnectSecondLaunches(oiMain, program);
    const EndSignals endSignals([&program] { EndAsExitDoes(program); });
    int exitCode = 1;
    if (program.Start()) {
        // A signal that came during the start (its boxes run event loops) ends the program here.
        exitCode = 0;
        if (!EndSignals::Received()) {
            program.window()->show();
            if (!qEnvironmentVariableIsEmpty("VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT")) {
                new AfterFirstPaint(program.window()->windowHandle(), &ExitAfterFirstPaintForBenchmark);
            }
            TfmMain::SetMessageLoopRunning(true);
            exitCode = QApplication::exec();
            TfmMain::SetMessageLoopRunning(false);
        }
    }
    program.Stop();
    return exitCode;
}

} // namespace velmora
