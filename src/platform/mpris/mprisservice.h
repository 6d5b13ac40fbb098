#pragma once

#include "platform/mediakeyhook.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace velmora {

enum class MprisPlaybackStatus { Stopped, Playing, Paused };

// What the media controls show of the file being played.
struct MprisTrack {
    qint64 fileId = -1; // -1: no current file (the rest is then ignored)
    QString filePath;   // full path
    QString bookName;   // the current audiobook
    qint64 durationMs = 0;
};

// The media-key hook over MPRIS 2: while set, the service org.mpris.MediaPlayer2.velmora is on the
// session bus with the root and Player interfaces, so the desktop's media keys, its sound applet and
// tools like playerctl can drive us. Their Next, Previous, Stop, PlayPause, Play and Pause arrive as
// AppCommand with the codes of appcommand.h, from the event loop (the caller's reply is not held up by
// what the window does). The service only relays: whether Play while playing does anything is the
// window's decision, which is why Play and Pause keep their own codes. The window pushes its state in
// through the setters; they may be called whether the hook is set or not, and a change is announced by
// PropertiesChanged while it is set. A client's change of Volume arrives as VolumeRequested, from the
// event loop as well; the window answers it by setting the volume as its slider does, and what it then
// pushes in through SetVolume is what clients see.
class MprisService : public QObject, public MediaKeyHook {
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.mpris.MediaPlayer2.velmora";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* IdentityText = "Velmora";
    static constexpr const char* DesktopEntryName = "velmora";

    // On the session bus.
    explicit MprisService(QObject* parent = nullptr);
    MprisService(const QDBusConnection& bus, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the object and claims the name; false when there is no bus or the name is taken.
    bool SetMMShellHook() override;
    // Releases the name and the object.
    bool UnSetMMShellHook() override;
    bool IsHookSet() const { return !m_exported.isNull(); }

    void SetPlaybackStatus(MprisPlaybackStatus status);
    void SetTrack(const MprisTrack& track);
    void SetCapabilities(bool canPlay, bool canPause, bool canGoNext, bool canGoPrevious);
    // Read on demand only; MPRIS does not announce position changes.
    void SetPositionMs(qint64 positionMs) { m_positionMs = positionMs; }
    // The volume heard, 0.0 (silent) to 1.0 (full).
    void SetVolume(double volume);

    // The values as the Player interface gives them.
    QString PlaybackStatusText() const;
    QVariantMap Metadata() const;
    qint64 PositionUs() const { return m_positionMs * 1000; }
    bool CanPlay() const { return m_canPlay; }
    bool CanPause() const { return m_canPause; }
    bool CanGoNext() const { return m_canGoNext; }
    bool CanGoPrevious() const { return m_canGoPrevious; }
    double Volume() const { return m_volume; }

    // For the adaptors: a command from the bus.
    void Relay(int appCommand);
    // A client sets Volume: below 0 counts as 0 (as MPRIS asks), above 1 as 1 (the slider's top); a
    // value that is no number is ignored.
    void RequestVolume(double volume);

signals:
    void AppCommand(int code);
    void VolumeRequested(double volume);

private:
    void AnnouncePlayerChanges(const QVariantMap& changed);

    QDBusConnection m_bus;
    QPointer<QObject> m_exported; // the object on the bus, with its two adaptors; null while not set
    MprisPlaybackStatus m_status = MprisPlaybackStatus::Stopped;
    MprisTrack m_track;
    qint64 m_positionMs = 0;
    double m_volume = 1.0;
    bool m_canPlay = true;
    bool m_canPause = true;
    bool m_canGoNext = true;
    bool m_canGoPrevious = true;
};

} // namespace velmora
