#include "platform/power/powercontrol.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

namespace velmora {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

QDBusMessage Call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The countdown was the question: no password prompt may appear on our behalf.
    message.setInteractiveAuthorizationAllowed(false);
    return bus.call(message, QDBus::Block, LogindPowerControl::kCallTimeoutMs);
}

bool Succeeded(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool IsError(const QDBusMessage& reply, QDBusError::ErrorType type) {
    return reply.type() == QDBusMessage::ErrorMessage && QDBusError(reply).type() == type;
}

// Nobody carries the call: there is no bus, the name has no owner, or its owner offers no such method.
bool IsAbsent(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    switch (QDBusError(reply).type()) {
    case QDBusError::Disconnected:
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<PowerAction> PowerActionFor(TShutDownAction action) {
    switch (action) {
    case sdaShutDown:
        return PowerAction::PowerOff;
    case sdaForceShutDown:
        return PowerAction::ForcePowerOff;
    case sdaReboot:
        return PowerAction::Reboot;
    case sdaForceReboot:
        return PowerAction::ForceReboot;
    case sdaLogOff:
        return PowerAction::LogOff;
    case sdaForceLogOff:
        return PowerAction::ForceLogOff;
    case sdaPause:
    case sdaPauseAndQuit:
        break;
    }
    return std::nullopt;
}

LogindPowerControl::LogindPowerControl(QDBusConnection systemBus, QDBusConnection sessionBus)
    : m_system(std::move(systemBus)), m_session(std::move(sessionBus)) {}

bool LogindPowerControl::Perform(PowerAction action) {
    if (m_beforeSessionEnds)
        m_beforeSessionEnds();
    switch (action) {
    case PowerAction::PowerOff:
        return Machine(QStringLiteral("PowerOff"), false);
    case PowerAction::ForcePowerOff:
        return Machine(QStringLiteral("PowerOff"), true);
    case PowerAction::Reboot:
        return Machine(QStringLiteral("Reboot"), false);
    case PowerAction::ForceReboot:
        return Machine(QStringLiteral("Reboot"), true);
    case PowerAction::LogOff:
        return PoliteLogOff();
    case PowerAction::ForceLogOff:
        return EndLoginSession();
    }
    return false;
}

bool LogindPowerControl::Machine(const QString& method, bool force) {
    const QString withFlags = method + QStringLiteral("WithFlags");
    QDBusMessage reply;
    if (force) {
        reply = Call(m_system, kLogindService, kLogindPath, kLogindManager, withFlags,
                     {QVariant::fromValue(kLogindSkipInhibitors)});
        // A logind that predates the flag refuses it; with no flags it still overrides inhibitors for
        // a caller that is allowed to.
        if (IsError(reply, QDBusError::InvalidArgs))
            reply = Call(m_system, kLogindService, kLogindPath, kLogindManager, withFlags,
                         {QVariant::fromValue(quint64(0))});
    } else {
        reply = Call(m_system, kLogindService, kLogindPath, kLogindManager, withFlags,
                     {QVariant::fromValue(kLogindRootCheckInhibitors)});
    }
    if (IsError(reply, QDBusError::UnknownMethod))
        reply = Call(m_system, kLogindService, kLogindPath, kLogindManager, method, {QVariant(false)});
    return Succeeded(reply);
}

bool LogindPowerControl::PoliteLogOff() {
    const struct {
        const char* service;
        const char* path;
        const char* method;
        QVariantList arguments;
    } managers[] = {
        // GNOME: mode 1 = no confirmation dialog, inhibitors respected.
        {"org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "Logout",
         {QVariant::fromValue(quint32(1))}},
        // Xfce: no dialog, the session's programs may save.
        {"org.xfce.SessionManager", "/org/xfce/SessionManager", "Logout", {QVariant(false), QVariant(true)}},
        // KDE Plasma: logs out without its prompt.
        {"org.kde.Shutdown", "/Shutdown", "logout", {}},
    };
    bool anyAnswered = false;
    for (const auto& manager : managers) {
        const QString service = QString::fromLatin1(manager.service);
        const QDBusMessage reply = Call(m_session, service, QString::fromLatin1(manager.path), service,
                                        QString::fromLatin1(manager.method), manager.arguments);
        if (Succeeded(reply))
            return true;
        anyAnswered = anyAnswered || !IsAbsent(reply);
    }
    // A session manager that refused has the last word. Without any (a bare window manager, a desktop
    // whose manager we do not know) only logind can end the session, as the forced variant does.
    return !anyAnswered && EndLoginSession();
}

bool LogindPowerControl::EndLoginSession() {
    QDBusMessage reply = Call(m_system, kLogindService, kLogindPath, kLogindManager,
                              QStringLiteral("GetSession"), {QStringLiteral("auto")});
    if (!Succeeded(reply))
        reply = Call(m_system, kLogindService, kLogindPath, kLogindManager, QStringLiteral("GetSessionByPID"),
                     {QVariant::fromValue(quint32(QCoreApplication::applicationPid()))});
    if (!Succeeded(reply) || reply.arguments().isEmpty())
        return false;
    const QString session = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (session.isEmpty())
        return false;
    return Succeeded(
        Call(m_system, kLogindService, session, kLogindSession, QStringLiteral("Terminate"), {}));
}

} // namespace velmora
