#pragma once

#include "common/preferences.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Shutting down, rebooting and logging off the desktop: systemd-logind on the system bus for the
// machine and the login session, the desktop's own session manager on the session bus for a polite
// log-off. Nothing here asks the user anything: the countdown before it did.
namespace velmora {

enum class PowerAction { PowerOff, ForcePowerOff, Reboot, ForceReboot, LogOff, ForceLogOff };

// The sleep timer's end actions 2..7 as power actions; the pausing actions have none.
std::optional<PowerAction> PowerActionFor(TShutDownAction action);

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Asks for the action; true when the service that carries it out accepted the request.
    virtual bool Perform(PowerAction action) = 0;

protected:
    PowerControl() = default;
    PowerControl(const PowerControl&) = default;
    PowerControl& operator=(const PowerControl&) = default;
};

// logind's flag that makes even a privileged caller respect block inhibitors (logind 248 and later).
inline constexpr quint64 kLogindRootCheckInhibitors = quint64(1) << 0;
// logind's flag that asks to skip inhibitors outright (logind 256 and later; older ones refuse it).
inline constexpr quint64 kLogindSkipInhibitors = quint64(1) << 4;

// The machine through org.freedesktop.login1. Power off and reboot never ask interactively:
//   plain:  PowerOffWithFlags/RebootWithFlags(root-check-inhibitors), so that an inhibitor (a burner, an
//           update) stops us whoever we run as; logind before 248: PowerOff/Reboot(false).
//   forced: PowerOffWithFlags/RebootWithFlags(skip-inhibitors); a logind that does not know the flag
//           (Debian 12 has 252) gets flags 0, under which it overrides inhibitors for a caller allowed
//           to; before 248: PowerOff/Reboot(false).
// Log off:
//   plain:  the desktop's session manager on the session bus (GNOME, then Xfce, then KDE), without its
//           confirmation dialog and respecting what the session's programs ask; when none of them is
//           on the bus (or there is no session bus), the login session ends as below; a manager that
//           refuses is not overruled;
//   forced: the login session ends: login1's session of this process (GetSession("auto"), or by
//           process id for an older logind) is terminated, which ends every process in it.
// Before any of them the durability hook runs (the library database is checkpointed), since the
// session's end may kill us before our own shut-down has finished.
class LogindPowerControl : public PowerControl {
public:
    explicit LogindPowerControl(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                QDBusConnection sessionBus = QDBusConnection::sessionBus());

    void SetBeforeSessionEnds(std::function<void()> hook) { m_beforeSessionEnds = std::move(hook); }

    bool Perform(PowerAction action) override;

    // Milliseconds to wait for each answer; logind answers at once when it does not ask.
    static constexpr int kCallTimeoutMs = 10000;

private:
    bool Machine(const QString& method, bool force);
    bool PoliteLogOff();
    bool EndLoginSession();

    QDBusConnection m_system;
    QDBusConnection m_session;
    std::function<void()> m_beforeSessionEnds;
};

} // namespace velmora
