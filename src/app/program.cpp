#include "app/program.h"

#include "app/commandline.h"
#include "app/commandlinerun.h"
#include "app/endsignals.h"
#include "app/warmup.h"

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
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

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
// (QWidgetWindow paints and flushes inside the expose; the queued call runs after it). A window that the
// desktop does not show at once (on another workspace, say) gets no expose: the work runs after a
// while all the same. Once it goes (with the message loop), nothing more runs.
class AfterFirstPaint : public QObject {
public:
    static constexpr int UnexposedWaitMs = 1000;

    AfterFirstPaint(QWindow* window, std::function<void()> work) : m_work(std::move(work)) {
        window->installEventFilter(this);
        QTimer::singleShot(UnexposedWaitMs, this, [this] { Run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !m_exposed && static_cast<QWindow*>(watched)->isExposed()) {
            m_exposed = true;
            QMetaObject::invokeMethod(
                this, [this] { Run(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Run() {
        if (!m_ran) {
            m_ran = true;
            m_work();
        }
    }

    std::function<void()> m_work;
    bool m_exposed = false;
    bool m_ran = false;
};

// Until the start is finished (the audio library checks), what the user does (keys, clicks, drops)
// must not reach the window: a Play in that instant would come before the checks. Nor may it be lost:
// the first such event finishes the start at once, on the spot, and then goes on to the window as it
// came, or is dropped when the start failed.
class UserInputHold : public QObject {
public:
    explicit UserInputHold(std::function<bool()> finishStart) : m_finishStart(std::move(finishStart)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~UserInputHold() override { Release(); }
    UserInputHold(const UserInputHold&) = delete;
    UserInputHold& operator=(const UserInputHold&) = delete;

    void Release() { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            Release();
            if (!m_finishStart()) {
                return true;
            }
            return QObject::eventFilter(watched, event);
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<bool()> m_finishStart;
};

// The benchmark of the start asks the program to say when its window is first on the screen, and to
// end once the start is finished.
bool BenchmarkAsksForFirstPaint() {
    return !qEnvironmentVariableIsEmpty("VELMORA_BENCH_EXIT_AFTER_FIRST_PAINT");
}

void SayPaintedForBenchmark() {
    std::fputs("velmora: painted\n", stdout);
    std::fflush(stdout);
}

// And once the start is finished: what waited for the first paint is done too.
void SayStartedForBenchmark() {
    std::fputs("velmora: started\n", stdout);
    std::fflush(stdout);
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
    return StartWindow() && FinishStart();
}

bool Program::StartWindow() {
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
    m_window = std::make_unique<TfmMain>();
    for (const auto& step : m_startupSteps) {
        m_window->AddStartupStep([window = m_window.get(), step] { step(*window); });
    }
    return m_window->FormCreate() && m_window->ShowMainForm();
}

bool Program::FinishStart() {
    // FFmpeg's libraries (some 130 with their dependencies) and SDL's (some 35) are not mapped before
    // main() but opened now, each on a thread of its own, so that none of it holds up the window's
    // first showing; not earlier either: the dynamic loader opens one library at a time, and a load
    // running beside the window's own (Qt's plugins) held those up. Opening the sound output
    // takes a while too; the engine guards its own state. Nothing plays before the checks below have
    // passed and the output is open; after a failed check the window's shut-down closes the output.
    BeginLoadingDecoderLibraries();
    std::future<QString> output = std::async(std::launch::async, &InitSoundOutput);
    const TLibraryVersionCheck decoder = StartupVersionChecks().Decoder();
    const TLibraryVersionCheck tempoLibrary =
        decoder.Ok ? StartupVersionChecks().Tempo() : TLibraryVersionCheck{};
    if (!CheckAudioLibraries(decoder, tempoLibrary, output)) {
        m_whenStarted.clear();
        return false;
    }
    m_window->FinishFormCreate();
    m_started = true;
    // What waited for the start (a later launch's hand-over) comes now, in the order it came.
    for (auto waiting = std::exchange(m_whenStarted, {}); auto& work : waiting) {
        work();
    }
    return true;
}

void Program::WhenStarted(std::function<void()> work) {
    if (m_started) {
        work();
    } else {
        m_whenStarted.push_back(std::move(work));
    }
}

void Program::Stop() {
    m_started = false;
    m_whenStarted.clear();
    if (m_window) {
        // The window's shut-down still needs the data module.
        m_window->FormDestroy();
        m_window.reset();
    }
    dmMain.reset();
    PlaybackState = psStopped;
}

int ProgramMain(int argc, char** argv) {
    // One instance per user. A later launch hands its command line over and ends here, before any part
    // of the application exists: it needs no display (a launch from a shell without one still hands
    // over), and it starts no thread that its quick end would cut short.
    // Qt's own options, which only the application object takes out of argv, are handed over as they
    // stand. A launch reads its list files (and the playlists only it can read) itself, before it knows
    // whether it hands over: a name like "/dev/stdin" means something only in this process, and a pipe
    // can be read once.
    const QString currentFolder = CurrentFolderPath();
    PreparedCommandLine prepared = PrepareCommandLine(ArgumentsFromArgv(argc, argv), currentFolder);
    SayOnStderr(prepared.skipped);
    LocalSocketInstance oiMain;
    switch (oiMain.Start(prepared.arguments, currentFolder, prepared.listBytes())) {
    case OneInstance::Role::SecondLaunch:
        FinishHandOver(prepared, true);
        return 0;
    case OneInstance::Role::Lost:
        FinishHandOver(prepared, false);
        return 0;
    case OneInstance::Role::First:
    case OneInstance::Role::Unguarded:
        break;
    }
    // This launch imports its own copies, if any; whatever the start did with them, they go with it.
    const auto copiesGo = qScopeGuard([&prepared] { prepared.removeCopies(); });
    const std::vector<char*> given(argv + 1, argv + argc);
    // Under X, Qt hands each repaint to the server through shared memory and then waits for the
    // server's word that it has read it: an event that wakes two of our threads after every repaint,
    // several times a second while a book plays, to save copying a few kilobytes of a small window.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    StartWarmUp warmUp;
    VelmoraApplication app(argc, argv);
    // The warm-up uses what the application owns (its library paths; the font configuration, which the
    // platform plugin destroys as it goes): it is over before the application goes, whatever way the
    // start ends.
    const auto warmUpOver = qScopeGuard([&warmUp] { warmUp.Wait(); });
    oiMain.StartTakingHandOvers();
    // Qt has taken its own options out of argv by now: what is left is ours, as it was prepared.
    QList<qsizetype> left;
    for (int i = 1; i < argc; ++i) {
        left.append(std::find(given.begin(), given.end(), argv[i]) - given.begin());
    }
    Program program;
    AddCommandLineStep(program,
                       {prepared.argumentsOf(left), std::exchange(prepared.lists, {}), currentFolder,
                        QCoreApplication::applicationDirPath(), GetSpecialFolderPath(CSIDL_PERSONAL)});
    ConnectSecondLaunches(oiMain, program);
    const EndSignals endSignals([&program] { EndAsExitDoes(program); });
    if (!program.StartWindow()) {
        program.Stop();
        return 1;
    }
    // A signal that came during the start (its boxes run event loops) ends the program here.
    int exitCode = 0;
    if (!EndSignals::Received()) {
        // The window shows first; the audio libraries are loaded and checked, and the start finished,
        // right after its first paint. A failed check still ends the program with its one Error box
        // and exit code 1, the window having been seen for an instant.
        bool finished = false;
        bool failed = false;
        // Runs once: after the first paint, or at the user's first key or click if that comes sooner.
        const auto finishStart = [&program, &finished, &failed] {
            if (!finished) {
                finished = true;
                if (EndSignals::Received()) {
                    return false; // the window is closing already: nothing more to start
                }
                failed = !program.FinishStart();
                if (!failed && BenchmarkAsksForFirstPaint()) {
                    SayStartedForBenchmark();
                    QCoreApplication::quit();
                }
            }
            return !failed;
        };
        UserInputHold hold(finishStart);
        program.window()->show();
        const std::unique_ptr<AfterFirstPaint> finish =
            std::make_unique<AfterFirstPaint>(program.window()->windowHandle(), [&hold, &finishStart] {
                if (BenchmarkAsksForFirstPaint()) {
                    SayPaintedForBenchmark();
                }
                hold.Release();
                finishStart();
            });
        TfmMain::SetMessageLoopRunning(true);
        exitCode = QApplication::exec();
        TfmMain::SetMessageLoopRunning(false);
        if (failed) {
            exitCode = 1;
        }
    }
    program.Stop();
    return exitCode;
}

} // namespace velmora
