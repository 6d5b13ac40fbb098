/*
 * Implements both D-Bus adaptors as thin forwards to MprisService. The root interface answers from
 * the service's constants. Each Player property read goes to a service getter, a Volume write goes
 * to RequestVolume, and each transport method goes to Relay with its app-command code. The
 * adaptors hold no state except the service pointer, so clients see whatever the window last
 * pushed into the service.
 */
#include "platform/mpris/mprisadaptors.h"

#include "platform/mpris/appcommand.h"
#include "platform/mpris/mprisservice.h"

namespace velmora {

// QDBusAbstractAdaptor makes the adaptor a child of exported, so deleting that object deletes the
// adaptor too.
MprisRootAdaptor::MprisRootAdaptor(QObject* exported) : QDBusAbstractAdaptor(exported) {}

QString MprisRootAdaptor::Identity() const {
    return QString::fromLatin1(MprisService::IdentityText);
}

QString MprisRootAdaptor::DesktopEntry() const {
    return QString::fromLatin1(MprisService::DesktopEntryName);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* exported, MprisService* service)
    : QDBusAbstractAdaptor(exported), m_service(service) {}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return m_service->PlaybackStatusText();
}
QVariantMap MprisPlayerAdaptor::Metadata() const {
    return m_service->Metadata();
}
qlonglong MprisPlayerAdaptor::Position() const {
    return m_service->PositionUs();
}
double MprisPlayerAdaptor::Volume() const {
    return m_service->Volume();
}
// Leaves the stored value alone; the window must answer VolumeRequested and push the result back
// through MprisService::SetVolume.
void MprisPlayerAdaptor::SetVolume(double volume) {
    m_service->RequestVolume(volume);
}
bool MprisPlayerAdaptor::CanGoNext() const {
    return m_service->CanGoNext();
}
bool MprisPlayerAdaptor::CanGoPrevious() const {
    return m_service->CanGoPrevious();
}
bool MprisPlayerAdaptor::CanPlay() const {
    return m_service->CanPlay();
}
bool MprisPlayerAdaptor::CanPause() const {
    return m_service->CanPause();
}

void MprisPlayerAdaptor::Next() {
    m_service->Relay(APPCOMMAND_MEDIA_NEXTTRACK);
}
void MprisPlayerAdaptor::Previous() {
    m_service->Relay(APPCOMMAND_MEDIA_PREVIOUSTRACK);
}
void MprisPlayerAdaptor::Stop() {
    m_service->Relay(APPCOMMAND_MEDIA_STOP);
}
void MprisPlayerAdaptor::PlayPause() {
    m_service->Relay(APPCOMMAND_MEDIA_PLAY_PAUSE);
}
void MprisPlayerAdaptor::Play() {
    m_service->Relay(APPCOMMAND_MEDIA_PLAY);
}
void MprisPlayerAdaptor::Pause() {
    m_service->Relay(APPCOMMAND_MEDIA_PAUSE);
}

} // namespace velmora
