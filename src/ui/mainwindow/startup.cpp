#include "ui/mainwindow/mainwindow.h"

#include "common/error.h"
#include "common/messagebox.h"
#include "common/preferences.h"
#include "common/random.h"
#include "common/transportstate.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/openlibrary.h"
#include "ui/kit/unhandled.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/chrome/desktopintegration.h"
#include "ui/mainwindow/chrome/windowlayout.h"
#include "ui/mainwindow/library/currentbook.h"
#include "ui/mainwindow/transport/tempocontrol.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <exception>

namespace velmora {

namespace {

// Whether the application's message loop runs; a termination asked for before it starts is carried out
// by not starting it.
bool MessageLoopRunning = false;

} // namespace

void TfmMain::SetMessageLoopRunning(bool running) {
    MessageLoopRunning = running;
}

void TfmMain::RequestTermination() {
    m_showMainForm = false;
    // A start that failed never stores the layout: the stored one stays for the next start.
    m_saveWindowPreferences = false;
    if (MessageLoopRunning) {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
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
    // The current file is probed by FinishFormCreate, once the decoder libraries have been checked.
    m_books->LoadAbook(abookId, CurrentBook::FileProbe::Later);
    m_books->FillBookList();
    // The rest of a long book's files comes after the first paint (FinishFormCreate).
    m_books->FillFileListForFirstPaint();
}

bool TfmMain::FormCreate() {
    // The audio library checks come after this (Program::FinishStart), once the window is on the
    // screen; whatever needs the libraries waits for FinishFormCreate. The play and pause images are
    // the transport panel's own.
    m_tempo->TempoSliderSetByProgram = false;
    // The program's title until a book is loaded: a start that fails to load the last book still
    // opens a window that the desktop (and the user) can find by its name.
    setWindowTitle(QStringLiteral("Velmora v1.6 by Norvane"));
    // The one seeding of the generator the list shuffle draws from.
    Randomize();
    // Every conversion of a floating-point value to or from text uses ".", whatever the locale.
    QLocale::setDefault(QLocale::c());
    // The window's place, pane, skin and view toggles.
    LoadWindowPreferences(*this);
    m_chrome->PrepareFirstPaintIcons();
    // The library; a failure has shown its box and asked for the end already.
    if (!OpenLibraryDatabase()) {
        return false;
    }
    try {
        LoadLastAbook();
        // Mute: the controls show it without running their click handlers.
        if (Mute) {
            action(QStringLiteral("miMute"))->setChecked(true);
            spControls->ssbtMute->setChecked(true);
            m_volume->SetMuteState(true);
        }
        // The shell-extension item: enabled only when the extension is there, captioned by its state.
        m_desktop->ShowShellExtState();
    } catch (const std::exception& failure) {
        // The window still opens, with what was done until the failure; the start's steps are skipped.
        ReportUnhandled(this, failure);
        m_skipStartupSteps = true;
    }
    m_saveWindowPreferences = m_showMainForm;
    return true;
}

void TfmMain::FinishFormCreate() {
    // The media keys, when the user wants them: only now, so that no key plays before the checks.
    m_desktop->SetHookAtStart();
    // The first failure is reported once; the rest of the list comes in all the same.
    std::exception_ptr firstFailure;
    try {
        // The last book's current file, named so far.
        m_books->ProbeNamedFile();
    } catch (const std::exception&) {
        firstFailure = std::current_exception();
    }
    try {
        // The files of a long book that the first paint did without: before anything that may act on
        // the list (the start-up steps, and the user's first key or click, which waits for this step),
        // and after the probe, whose repaint of the bold mark then goes over the first rows only.
        m_books->FillRestOfFileList();
    } catch (const std::exception&) {
        if (!firstFailure) {
            firstFailure = std::current_exception();
        }
    }
    try {
        if (firstFailure) {
            std::rethrow_exception(firstFailure);
        }
        if (m_skipStartupSteps) {
            return;
        }
        // What needs the last book loaded (the first-run sample book, the command line's files).
        for (const auto& step : m_startupSteps) {
            step();
        }
    } catch (const std::exception& failure) {
        // The window stays open, with what was done until the failure.
        ReportUnhandled(this, failure);
    }
}

void TfmMain::FormDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // Playing: pause, which stores the time played and the position.
    if (PlaybackState == psPlaying) {
        try {
            m_transport->actPlayPauseExecute();
        } catch (const std::exception& failure) {
            // Reported; the audio is released all the same.
            ReportUnhandled(this, failure);
        }
    }
    // No timer may act on the stream that goes now (the progress tick too: after a start that had
    // not been seen yet it still runs).
    m_transport->tmrStartDetection.stop();
    m_transport->tmrStopDetection.stop();
    m_transport->tmrProgress.stop();
    // The stream goes at once, without waiting for its fade.
    FadeOutAndStop(m_state.Player.Channel);
    FreeStream(m_state.Player.Channel);
    FreeSoundOutput();
    // The media keys go with the window (removing a hook that was never set does no harm).
    m_desktop->RemoveHookAtEnd();
    // The window's layout, after a start that went through.
    if (m_saveWindowPreferences) {
        SaveWindowPreferences(*this);
    }
}

} // namespace velmora
