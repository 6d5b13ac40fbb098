#include "ui/mainwindow/mainwindow.h"

#include "common/error.h"
#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/random.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/openlibrary.h"
#include "ui/kit/skinmessagebox.h"
#include "ui/mainwindow/currentbook.h"
#include "ui/mainwindow/tempocontrol.h"
#include "ui/mainwindow/transport.h"
#include "ui/mainwindow/transportpanel.h"
#include "ui/mainwindow/transportstate.h"
#include "ui/mainwindow/volumecontrol.h"
#include "ui/mainwindow/windowlayout.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace velmora {

namespace {

// The texts of the start's failures. The libraries are named as they are here; the decoder family
// accepts any later minor version of the major version we were built against.
const QString WrongDecoderVersion =
    QStringLiteral("An incorrect version of FFmpeg was loaded (%1 %2 or a later %3.x is required).");
const QString WrongTempoVersion = QStringLiteral("An incorrect version of %1 was loaded (%2 is required).");
const QString OutputFailed = QStringLiteral("Couldn't initialize digital output. Error: %1.");

// Whether the application's message loop runs; a termination asked for before it starts is carried out
// by not starting it.
bool MessageLoopRunning = false;

// The program-wide handler for unhandled failures: a failure that no handler catches ends the current
// command with an error box, and the program goes on.
void ReportUnhandled(QWidget* owner, const std::exception& failure) {
    const auto* error = dynamic_cast<const Error*>(&failure);
    const QString text = error != nullptr ? error->message() : QString::fromLocal8Bit(failure.what());
    ShowSkinMessageBox(owner, text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
}

class VelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& failure) {
            ReportUnhandled(activeWindow(), failure);
            return false;
        }
    }
};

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

LibraryVersionChecks& StartupVersionChecks() {
    static LibraryVersionChecks checks{&CheckDecoderLibraryVersion, &CheckTempoLibraryVersion};
    return checks;
}

void TfmMain::RequestTermination() {
    m_showMainForm = false;
    if (MessageLoopRunning) {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

void TfmMain::FailStart(const QString& text) {
    ShowMessageBox(text, MsgCaption::Error, MsgType::Error, MsgButtons::OK);
    RequestTermination();
}

bool TfmMain::CheckAudioLibraries() {
    // 1. The decoder libraries must be the ones we were built against.
    const TLibraryVersionCheck decoder = StartupVersionChecks().Decoder();
    if (!decoder.Ok) {
        const QString major = decoder.Required.section(QLatin1Char('.'), 0, 0);
        FailStart(WrongDecoderVersion.arg(decoder.Library, decoder.Required, major));
        return false;
    }
    // 2. So must the tempo library.
    const TLibraryVersionCheck tempoLibrary = StartupVersionChecks().Tempo();
    if (!tempoLibrary.Ok) {
        FailStart(WrongTempoVersion.arg(tempoLibrary.Library, tempoLibrary.Required));
        return false;
    }
    // 3. Sound output on the default device, at 44100 Hz.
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

void TfmMain::LoadLastAbook() {
    // The table is still open from the database's version check; it is closed here whatever happens.
    Table& params = dmMain->acrtblGlobalParams;
    CloseGuard guard(params);
    if (!params.active()) {
        params.open();
    }
    std::int32_t abookId = UntitledAbookID;
    if (params.locate(QStringLiteral("GlobalParamName"), QStringLiteral("last_abook"))) {
        abookId = params.field(QStringLiteral("GlobalParamValue")).asInt32();
    }
    m_books->LoadAbook(abookId);
    m_books->FillBookList();
    m_books->FillFileList();
}

bool TfmMain::FormCreate() {
    // 1-3: the audio libraries and sound output.
    if (!CheckAudioLibraries()) {
        return false;
    }
    // 4. The play and pause images are the transport panel's; the thumb-button icons come with the
    //    taskbar buttons.
    // 5.
    m_tempo->TempoSliderSetByProgram = false;
    // 6. Gap: the multimedia-key hook (SetMMShellHook) goes here when MultimediaKeySupportEnabled.
    // 7. The one seeding of the generator the list shuffle draws from.
    Randomize();
    // 8. Every conversion of a floating-point value to or from text uses ".", whatever the locale.
    QLocale::setDefault(QLocale::c());
    // 9. ShowAppHint receives the hints through TfmMain::event.
    // 10. The list models hold the node records themselves.
    // 11. The window's place, pane, skin and view toggles.
    LoadWindowPreferences(*this);
    // 12. The library; a failure has shown its box and asked for the end already.
    if (!OpenLibraryDatabase()) {
        return false;
    }
    try {
        // 13. The book used last.
        LoadLastAbook();
        // 14. Mute: the controls show it without running their click handlers.
        if (Mute) {
            action(QStringLiteral("miMute"))->setChecked(true);
            spControls->ssbtMute->setChecked(true);
            m_volume->SetMuteState(true);
        }
        // 15. Gap: the shell extension's state (actRegUnregShlExt enabled, caption and Tag) goes here.
        // 16. Gap: the first-run sample book, or else the command line, goes here.
    } catch (const std::exception& failure) {
        // The window still opens, with what was done until the failure.
        ReportUnhandled(this, failure);
    }
    // A start that failed never stores the layout: the stored one stays for the next start.
    m_saveWindowPreferences = m_showMainForm;
    return true;
}

void TfmMain::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // 1. Playing: pause, which stores the time played and the position.
    if (PlaybackState == psPlaying) {
        try {
            m_transport->actPlayPauseExecute();
        } catch (const std::exception& failure) {
            // Reported; the audio is released all the same.
            ReportUnhandled(this, failure);
        }
    }
    // 2. No timer may act on the stream that goes now (the progress tick too: after a start that had
    //    not been seen yet it still runs).
    m_transport->tmrStartDetection.stop();
    m_transport->tmrStopDetection.stop();
    m_transport->tmrProgress.stop();
    // 3. The stream goes at once, without waiting for its fade.
    FadeOutAndStop(Player.Channel);
    FreeStream(Player.Channel);
    // 4.
    FreeSoundOutput();
    // 5. Gap: the multimedia-key hook is removed here (UnSetMMShellHook) when MultimediaKeySupportEnabled.
    // 6. The window's layout, after a start that went through.
    if (m_saveWindowPreferences) {
        SaveWindowPreferences(*this);
    }
}

int ProgramMain(int argc, char** argv) {
    VelmoraApplication app(argc, argv);
    InitializeMainUnit();
    InitPreferences();

    try {
        dmMain = std::make_unique<TdmMain>();
    } catch (const std::exception& failure) {
        // The empty library could not be written: there is nothing to start with.
        ReportUnhandled(nullptr, failure);
        return 1;
    }

    int exitCode = 1;
    {
        auto fmMain = std::make_unique<TfmMain>();
        if (fmMain->FormCreate() && fmMain->ShowMainForm()) {
            fmMain->show();
            ExitWhenIdleForBenchmark();
            MessageLoopRunning = true;
            exitCode = QApplication::exec();
            MessageLoopRunning = false;
        }
        // The window's shut-down still needs the data module.
        fmMain->FormDestroy();
    }
    dmMain.reset();
    InitializeMainUnit();
    return exitCode;
}

} // namespace velmora
