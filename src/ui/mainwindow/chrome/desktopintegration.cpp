#include "ui/mainwindow/chrome/desktopintegration.h"

#include "common/preferences.h"
#include "platform/mpris/appcommand.h"
#include "platform/mpris/mprisservice.h"
#include "platform/shellextension.h"
#include "platform/weblinks.h"
#include "playback/uplayback.h"
#include "store/dmmain.h"
#include "store/library.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/settingsdialog.h"
#include "ui/dialogs/weblaunch.h"
#include "ui/kit/chromeicons.h"
#include "ui/kit/skintrackbar.h"
#include "ui/mainwindow/chrome/chrome.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/transport/transport.h"
#include "ui/mainwindow/transport/transportpanel.h"
#include "ui/mainwindow/transport/volumecontrol.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velmora {

namespace {

// The taskbar buttons by Id: the action each runs, its image and its hint at design.
struct ThumbButtonSpec {
    const char* action;
    const char* image;
    const char* hint;
};
const ThumbButtonSpec kThumbButtons[] = {
    {"actPrevious", "previous", "Play the previous file in the list"},
    {"actPlayPause", "PLAY", "Start the playback"},
    {"actStop", "stop", "Stop the playback"},
    {"actNext", "next", "Play the next file in the list"},
};
constexpr int PlayPauseButtonId = 1;

// A media key pressed in the window as the app command it stands for; 0 for any other key.
int AppCommandOfKey(int key) {
    switch (key) {
    case Qt::Key_MediaNext:
        return APPCOMMAND_MEDIA_NEXTTRACK;
    case Qt::Key_MediaPrevious:
        return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    case Qt::Key_MediaStop:
        return APPCOMMAND_MEDIA_STOP;
    case Qt::Key_MediaTogglePlayPause:
        return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case Qt::Key_MediaPlay:
        return APPCOMMAND_MEDIA_PLAY;
    case Qt::Key_MediaPause:
        return APPCOMMAND_MEDIA_PAUSE;
    default:
        return 0;
    }
}

MprisPlaybackStatus MediaStatus() {
    switch (PlaybackState) {
    case psStarting:
    case psPlaying:
        return MprisPlaybackStatus::Playing;
    case psPaused:
        return MprisPlaybackStatus::Paused;
    case psStopped:
        break;
    }
    return MprisPlaybackStatus::Stopped;
}

} // namespace

QString& ShellExtensionFolder() {
    static QString folder;
    return folder;
}

DesktopIntegration::DesktopIntegration(TfmMain& fm)
    : m_fm(fm), m_shellExt(std::make_unique<DesktopEntryShellExtension>(ShellExtensionFolder())) {
    setObjectName(QStringLiteral("DesktopIntegration"));

    m_fm.Bind(QStringLiteral("actSettings"), this, &DesktopIntegration::actSettingsExecute);
    m_fm.Bind(QStringLiteral("miAbout"), this, &DesktopIntegration::miAboutClick);
    m_fm.Bind(QStringLiteral("actRunPellmoor"), this, &DesktopIntegration::actRunPellmoorExecute);
    m_fm.Bind(QStringLiteral("miCompanyHomePage"), this, &DesktopIntegration::miCompanyHomePageClick);
    m_fm.Bind(QStringLiteral("miProgramHomePage"), this, &DesktopIntegration::miProgramHomePageClick);
    m_fm.Bind(QStringLiteral("actRegUnregShlExt"), this, &DesktopIntegration::actRegUnregShlExtExecute);
    QAction* shellExt = m_fm.action(QStringLiteral("actRegUnregShlExt"));
    shellExt->setData(0);
    // Until the start has looked for the extension, there is nothing to register.
    shellExt->setEnabled(false);
    m_fm.action(QStringLiteral("actRunPellmoor"))->setIcon(ChromeIcon(QStringLiteral("pellmoor")));
    m_fm.action(QStringLiteral("actRunPellmoor"))->setIconVisibleInMenu(false);
    m_fm.spControls->ssbtRunPellmoor->setDefaultAction(m_fm.action(QStringLiteral("actRunPellmoor")));

    // The media controls follow the transport: its look changes with every start, pause and stop, the
    // actions' enabled states with the list, and the timers tick while a stream exists.
    for (const char* name : {"actPlayPause", "actStop", "actPrevious", "actNext"}) {
        connect(m_fm.action(QLatin1String(name)), &QAction::changed, this,
                &DesktopIntegration::FollowPlayState);
    }
    Transport& transport = m_fm.transport();
    for (QTimer* timer : {&transport.tmrProgress, &transport.tmrStartDetection}) {
        connect(timer, &QTimer::timeout, this, &DesktopIntegration::SyncMediaControls);
    }
    connect(&transport.tmrStopDetection, &StopDetectionTimer::timeout, this,
            &DesktopIntegration::SyncMediaControls);

    m_trayMenu = new QMenu(&m_fm);
    m_trayMenu->setObjectName(QStringLiteral("fsptmMain"));
    m_fm.chrome().tiMain()->setContextMenu(m_trayMenu);
    connect(&m_fm.chrome(), &WindowChrome::RestoredFromTray, this, &DesktopIntegration::BuildThumbButtons);

    // The window's own media keys, wherever the focus is in it.
    m_fm.installEventFilter(this);
}

DesktopIntegration::~DesktopIntegration() {
    m_fm.removeEventFilter(this);
}

bool DesktopIntegration::WMAppCommand(int code, bool relayed) {
    if (!MultimediaKeySupportEnabled) {
        return false;
    }
    const auto execute = [this](const char* name) {
        QAction* command = m_fm.action(QLatin1String(name));
        // An action runs its handler only while it is enabled.
        if (command->isEnabled()) {
            command->trigger();
        }
    };
    switch (code) {
    case APPCOMMAND_MEDIA_NEXTTRACK:
        execute("actNext");
        break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
        execute("actPrevious");
        break;
    case APPCOMMAND_MEDIA_STOP:
        execute("actStop");
        break;
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        execute("actPlayPause");
        break;
    case APPCOMMAND_MEDIA_PLAY:
        if (PlaybackState == psStopped || PlaybackState == psPaused) {
            execute("actPlayPause");
        }
        break;
    case APPCOMMAND_MEDIA_PAUSE:
        if (PlaybackState == psPlaying) {
            execute("actPlayPause");
        }
        break;
    default:
        break;
    }
    // A key of our own window goes on to the window's own handling as well.
    return relayed;
}

bool DesktopIntegration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_fm && event->type() == QEvent::WindowActivate) {
        dsfMainActivate();
    }
    if (watched == &m_fm && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = AppCommandOfKey(key->key());
        if (code != 0 && !key->isAutoRepeat()) {
            WMAppCommand(code, false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void DesktopIntegration::fsptmMainThumbButtonClick(int id) {
    if (id < 0 || id >= static_cast<int>(std::size(kThumbButtons))) {
        return;
    }
    QAction* command = m_fm.action(QLatin1String(kThumbButtons[id].action));
    if (command->isEnabled()) {
        command->trigger();
    }
}

void DesktopIntegration::dsfMainActivate() {
    // Every activation makes the buttons active; only the first one has something to do.
    if (!m_taskbarActive) {
        m_taskbarActive = true;
        BuildThumbButtons();
    }
}

QAction* DesktopIntegration::ThumbButton(int id) const {
    return id >= 0 && id < static_cast<int>(std::size(m_thumbButtons)) ? m_thumbButtons[id] : nullptr;
}

void DesktopIntegration::BuildThumbButtons() {
    // dsfMainRestoreFromTray adds them again: here they stay in the menu once they are there.
    if (!m_taskbarActive || m_thumbButtons[0] != nullptr) {
        return;
    }
    for (int id = 0; id < static_cast<int>(std::size(kThumbButtons)); ++id) {
        const ThumbButtonSpec& spec = kThumbButtons[id];
        // A menu entry needs words: the button's hint is its caption as well.
        auto* button =
            new QAction(ChromeIcon(QLatin1String(spec.image)), QLatin1String(spec.hint), m_trayMenu);
        button->setObjectName(QStringLiteral("fsptmMainButton%1").arg(id));
        button->setData(id);
        button->setToolTip(QLatin1String(spec.hint));
        connect(button, &QAction::triggered, this, [this, id] { fsptmMainThumbButtonClick(id); });
        m_trayMenu->addAction(button);
        m_thumbButtons[id] = button;
    }
    FollowPlayState();
}

void DesktopIntegration::FollowPlayState() {
    // Thumb button 1 shows what Play/Pause does next: the pause image and hint while playing.
    if (QAction* button = m_thumbButtons[PlayPauseButtonId]) {
        const bool playing = m_fm.spControls->PlayPauseImage() == 1;
        const QString hint = m_fm.action(QStringLiteral("actPlayPause"))->toolTip();
        button->setIcon(ChromeIcon(playing ? QStringLiteral("PAUSE") : QStringLiteral("PLAY")));
        button->setText(hint);
        button->setToolTip(hint);
    }
    SyncMediaControls();
}

void DesktopIntegration::SyncMediaControls() {
    if (!m_mpris) {
        return;
    }
    const PlayerState& player = m_fm.state().Player;
    m_mpris->SetPlaybackStatus(MediaStatus());
    MprisTrack track;
    if (player.CurFileID >= 0 && dmMain) {
        // The name is read again with every new file, so a renamed book shows its new name then.
        if (player.CurAbookID != m_shownAbookId || player.CurFileID != m_shownFileId) {
            m_shownAbookId = player.CurAbookID;
            m_shownFileId = player.CurFileID;
            m_shownBookName = Library(*dmMain).AbookName(player.CurAbookID).value_or(QString());
        }
        track.fileId = player.CurFileID;
        track.filePath = player.CurFilePath;
        track.bookName = m_shownBookName;
        track.durationMs = player.DurationMs;
    }
    m_mpris->SetTrack(track);
    const bool canPlayPause = m_fm.action(QStringLiteral("actPlayPause"))->isEnabled();
    m_mpris->SetCapabilities(canPlayPause, canPlayPause, m_fm.action(QStringLiteral("actNext"))->isEnabled(),
                             m_fm.action(QStringLiteral("actPrevious"))->isEnabled());
    if (PlaybackState == psPlaying || PlaybackState == psPaused) {
        m_mpris->SetPositionMs(GetPositionMs(player.Channel));
    } else {
        m_mpris->SetPositionMs(player.StartPosMs);
    }
    SyncVolume();
}

void DesktopIntegration::SyncVolume() {
    if (!m_mpris) {
        return;
    }
    const SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    const int span = bar.MaxValue() - bar.MinValue();
    m_mpris->SetVolume(span > 0 ? double(bar.Value() - bar.MinValue()) / span : 0.0);
}

void DesktopIntegration::ApplyRequestedVolume(double volume) {
    // Muted, the slider stands at its bottom out of use: a client cannot move it either.
    if (m_fm.volume().IsMuted()) {
        return;
    }
    SkinTrackBar& bar = *m_fm.spControls->stbVolume;
    // The slider's own change handler sets the stream's volume and stores the book's.
    bar.SetValue(bar.MinValue() + qRound(volume * (bar.MaxValue() - bar.MinValue())));
}

bool DesktopIntegration::SetMMShellHook() {
    if (!m_mpris) {
        m_mpris = std::make_unique<MprisService>();
        // Commands from the desktop's media controls are relayed ones: they did not arise in our window.
        connect(m_mpris.get(), &MprisService::AppCommand, this,
                [this](int code) { WMAppCommand(code, true); });
        connect(m_mpris.get(), &MprisService::VolumeRequested, this,
                &DesktopIntegration::ApplyRequestedVolume);
        connect(m_fm.spControls->stbVolume, &SkinTrackBar::OnChange, this, &DesktopIntegration::SyncVolume);
        SyncMediaControls();
    }
    return m_mpris->SetMMShellHook();
}

bool DesktopIntegration::UnSetMMShellHook() {
    return !m_mpris || m_mpris->UnSetMMShellHook();
}

void DesktopIntegration::SetHookAtStart() {
    if (MultimediaKeySupportEnabled) {
        SetMMShellHook();
    }
}

void DesktopIntegration::RemoveHookAtEnd() {
    if (MultimediaKeySupportEnabled) {
        UnSetMMShellHook();
    }
}

void DesktopIntegration::ShowShellExtState() {
    QAction* action = m_fm.action(QStringLiteral("actRegUnregShlExt"));
    const bool present = m_shellExt->IsShellExtPresent();
    m_fm.EnableAction(QStringLiteral("actRegUnregShlExt"), present);
    const int tag = present && m_shellExt->IsShellExtRegistered() ? 1 : 0;
    action->setData(tag);
    action->setText(ShellExtActionCaption(tag));
}

void DesktopIntegration::actSettingsExecute() {
    // The dialog sets or removes the hook itself when the preference changes.
    ShowSettings(&m_fm, this);
}

void DesktopIntegration::miAboutClick() {
    ShowAbout(&m_fm);
}

void DesktopIntegration::actRunPellmoorExecute() {
    RunPellmoor(&m_fm);
}

void DesktopIntegration::miCompanyHomePageClick() {
    OpenWebPage(QString::fromLatin1(CompanyHomePageUrl));
}

void DesktopIntegration::miProgramHomePageClick() {
    OpenWebPage(QString::fromLatin1(ProgramHomePageUrl));
}

void DesktopIntegration::actRegUnregShlExtExecute() {
    QAction* action = m_fm.action(QStringLiteral("actRegUnregShlExt"));
    const int before = action->data().toInt();
    const int after = ExecuteRegUnregShlExt(*m_shellExt, before);
    // A registration that did not take leaves the caption and the Tag as they were, without a word.
    if (after != before) {
        action->setData(after);
        action->setText(ShellExtActionCaption(after));
    }
}

} // namespace velmora
