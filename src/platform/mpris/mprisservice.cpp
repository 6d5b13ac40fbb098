/*
 * Holds the window's player state and publishes it over MPRIS while the hook is set.
 * SetMMShellHook registers an exported object carrying both adaptors, then claims ServiceName, and
 * undoes the registration if the claim fails. A non-null m_exported is the only mark of a set
 * hook. The setters always store their value, but AnnouncePlayerChanges sends only while the hook
 * is set. Client commands and volume requests travel the other way, as queued signals.
 */
#include "platform/mpris/mprisservice.h"

#include "common/commonfuncs.h"
#include "platform/mpris/mprisadaptors.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* NoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

} // namespace

MprisService::MprisService(QObject* parent) : MprisService(QDBusConnection::sessionBus(), parent) {}

MprisService::MprisService(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

MprisService::~MprisService() {
    UnSetMMShellHook();
}

bool MprisService::SetMMShellHook() {
    if (IsHookSet())
        return true;
    if (!m_bus.isConnected())
        return false;
    // Parented to the service, so it is freed with the service; the two adaptors become its
    // children.
    auto* exported = new QObject(this);
    new MprisRootAdaptor(exported);
    new MprisPlayerAdaptor(exported, this);
    if (!m_bus.registerObject(QString::fromLatin1(ObjectPath), exported, QDBusConnection::ExportAdaptors)) {
        delete exported;
        return false;
    }
    // Another Velmora may hold the name: then this one stays off the bus rather than queue behind it.
    const auto reply = m_bus.interface()->registerService(QString::fromLatin1(ServiceName),
                                                          QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply, or any result other than ServiceRegistered (such as a taken name), counts
    // as failure.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
        delete exported;
        return false;
    }
    // Assigned only after both steps succeed, so IsHookSet never reports a half-made hook.
    m_exported = exported;
    return true;
}

bool MprisService::UnSetMMShellHook() {
    if (!IsHookSet())
        return true;
    m_bus.unregisterService(QString::fromLatin1(ServiceName));
    m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
    // The QPointer nulls itself on deletion, which is what turns IsHookSet false.
    delete m_exported.data();
    return true;
}

void MprisService::SetPlaybackStatus(MprisPlaybackStatus status) {
    // An unchanged status sends nothing, so repeated pushes from the window do not repeat the
    // signal.
    if (status == m_status)
        return;
    m_status = status;
    AnnouncePlayerChanges({{QStringLiteral("PlaybackStatus"), PlaybackStatusText()}});
}

void MprisService::SetTrack(const MprisTrack& track) {
    // There is no equality check, so every call announces Metadata, even for the same track.
    m_track = track;
    AnnouncePlayerChanges({{QStringLiteral("Metadata"), Metadata()}});
}

void MprisService::SetCapabilities(bool canPlay, bool canPause, bool canGoNext, bool canGoPrevious) {
    QVariantMap changed;
    // Only flags that differ are collected, so one call sends at most one signal. Changing only
    // CanGoNext, for example, sends a map with that single key.
    const auto update = [&changed](bool& field, bool value, const char* name) {
        if (field != value) {
            field = value;
            changed.insert(QString::fromLatin1(name), value);
        }
    };
    update(m_canPlay, canPlay, "CanPlay");
    update(m_canPause, canPause, "CanPause");
    update(m_canGoNext, canGoNext, "CanGoNext");
    update(m_canGoPrevious, canGoPrevious, "CanGoPrevious");
    if (!changed.isEmpty())
        AnnouncePlayerChanges(changed);
}

void MprisService::SetVolume(double volume) {
    if (volume == m_volume)
        return;
    m_volume = volume;
    AnnouncePlayerChanges({{QStringLiteral("Volume"), volume}});
}

QString MprisService::PlaybackStatusText() const {
    switch (m_status) {
    case MprisPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case MprisPlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case MprisPlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::Metadata() const {
    QVariantMap map;
    // A negative fileId yields only the reserved NoTrack id.
    if (m_track.fileId < 0) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NoTrackPath)));
        return map;
    }
    // The file's identifier is a number, so the path is always a valid object path.
    map.insert(
        QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/velmora/file/%1").arg(m_track.fileId))));
    map.insert(QStringLiteral("xesam:title"), ElideText(QFileInfo(m_track.filePath).fileName()));
    map.insert(QStringLiteral("xesam:album"), ElideText(m_track.bookName));
    map.insert(QStringLiteral("xesam:url"),
               QUrl::fromLocalFile(m_track.filePath).toString(QUrl::FullyEncoded));
    // MPRIS wants microseconds, so 2500 ms becomes 2500000. A duration of zero or less leaves the
    // key out.
    if (m_track.durationMs > 0)
        map.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(m_track.durationMs * 1000));
    return map;
}

void MprisService::Relay(int appCommand) {
    // Queued: the bus gets its reply at once, and the window acts from its own event loop.
    QMetaObject::invokeMethod(
        this, [this, appCommand] { emit AppCommand(appCommand); }, Qt::QueuedConnection);
}

void MprisService::RequestVolume(double volume) {
    if (std::isnan(volume))
        return;
    // For example, 1.4 becomes 1.0 and -0.2 becomes 0.0. NaN is rejected above because clamp would
    // pass it through unchanged.
    volume = std::clamp(volume, 0.0, 1.0);
    QMetaObject::invokeMethod(
        this, [this, volume] { emit VolumeRequested(volume); }, Qt::QueuedConnection);
}

void MprisService::AnnouncePlayerChanges(const QVariantMap& changed) {
    // While off the bus nothing is sent; the stored values are still read once the hook is set
    // later.
    if (!IsHookSet())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed values, and the invalidated property
    // names, which here are always empty.
    signal << QString::fromLatin1(PlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}

} // namespace velmora
