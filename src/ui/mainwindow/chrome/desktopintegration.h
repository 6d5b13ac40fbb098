#pragma once

#include "platform/mediakeyhook.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;

namespace velmora {

class MprisService;
class ShellExtension;
class TfmMain;

// The folder the shell extension's entry is looked for in; empty (the default) is the executable's.
// A test points it at a folder of its own.
QString& ShellExtensionFolder();

// How the window meets the desktop beyond its frame: the media keys (the MPRIS service as the hook,
// the window's own media keys, WMAppCommand), the four taskbar buttons as entries of the tray icon's
// menu, the shell extension, the download tool, the two home pages, the About box and the settings
// dialog. The MPRIS service is told what plays whenever the transport changes its look or ticks.
// It is the window's multimedia-key hook: the MPRIS service behind it is made when the hook is first
// set, so that a user who does not want media keys never has the program on the session bus.
class DesktopIntegration : public QObject, public MediaKeyHook {
    Q_OBJECT
public:
    explicit DesktopIntegration(TfmMain& fm);
    ~DesktopIntegration() override;

    // WMAppCommand: runs the command's action by the media-key table when multimedia-key support is
    // on. relayed: the command came from outside the window (the desktop's media controls). Gives
    // whether the command is handled here and goes nowhere else.
    bool WMAppCommand(int code, bool relayed);

    // fsptmMainThumbButtonClick: the taskbar button Id 0-3 runs Previous, Play/Pause, Stop, Next.
    void fsptmMainThumbButtonClick(int id);
    // dsfMainActivate: the first activation puts the four buttons into the tray icon's menu.
    void dsfMainActivate();
    bool TaskbarActive() const { return m_taskbarActive; }
    // The taskbar button with Id id (0-3), null before the first activation.
    QAction* ThumbButton(int id) const;

    // Start-up: the hook when the preference is on; the shell-extension action's state.
    void SetHookAtStart();
    void ShowShellExtState();
    // Shut-down: the hook goes when the preference is on.
    void RemoveHookAtEnd();

    // SetMMShellHook and UnSetMMShellHook, over the MPRIS service.
    bool SetMMShellHook() override;
    bool UnSetMMShellHook() override;
    // The MPRIS service; null until the hook was first set.
    MprisService* mpris() const { return m_mpris.get(); }
    ShellExtension& shellExtension() const { return *m_shellExt; }

    void actSettingsExecute();
    void miAboutClick();
    void actRunPellmoorExecute();
    void miCompanyHomePageClick();
    void miProgramHomePageClick();
    void actRegUnregShlExtExecute();

    // Tells the MPRIS service the play state, the current file and book and what can be done now.
    void SyncMediaControls();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildThumbButtons();
    void FollowPlayState();
    // The volume slider's place as MPRIS gives it, 0.0 to 1.0.
    void SyncVolume();
    // A client's Volume, set as the slider sets it.
    void ApplyRequestedVolume(double volume);

    TfmMain& m_fm;
    std::unique_ptr<MprisService> m_mpris;
    std::unique_ptr<ShellExtension> m_shellExt;
    QMenu* m_trayMenu = nullptr;
    QAction* m_thumbButtons[4] = {};
    bool m_taskbarActive = false;
    // The book whose name the media controls show, so that the name is read only when it changes.
    std::int32_t m_shownAbookId = 0;
    std::int32_t m_shownFileId = -1;
    QString m_shownBookName;
};

} // namespace velmora
