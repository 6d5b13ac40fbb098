#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// One running Velmora per user. A second launch hands its arguments and its own current folder to the
// running instance and ends; the running instance hears of it on the user-interface thread, from the
// event loop, so also while a modal dialog is open.
namespace velmora {

class OneInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,        // no instance was running: this one now takes the hand-overs
        SecondLaunch, // another instance runs and was given the command line (or did not take it in
                      // time): end the process with exit code 0, without a window
        Unguarded,    // no private place for the channel: run, but without taking hand-overs
    };
    using QObject::QObject;
    // Called once, before any window exists. arguments: without the program's own path.
    virtual Role Start(const QStringList& arguments, const QString& currentFolder) = 0;

signals:
    // A second launch's command line (the window's oiMainNewInstanceLoad). Every hand-over is raised once;
    // one that arrives after its launch stopped waiting is dropped, as that launch reported it lost.
    void NewInstanceLoad(const QStringList& arguments, const QString& currentFolder);
};

// The channel over a local (AF_UNIX) socket in the user's runtime folder ($XDG_RUNTIME_DIR, which must be
// a folder of this user that no one else may enter), named after the user's id; only this user can
// connect to it, and a connection from another user is dropped unread. The socket is our own few system
// calls rather than Qt's network module, whose libraries (proxy, Kerberos, ...) would hold up the start.
class LocalSocketInstance final : public OneInstance {
    Q_OBJECT
public:
    // How long a second launch waits for the running instance to take its command line, and how long
    // the running instance waits for a connected launch to finish sending it.
    static constexpr int HandOverTimeoutMs = 3000;

    explicit LocalSocketInstance(QObject* parent = nullptr);
    ~LocalSocketInstance() override;
    Role Start(const QStringList& arguments, const QString& currentFolder) override;

    // The socket's path, or an empty string when the runtime folder is missing, not ours or open to others.
    static QString SocketPath();

private:
    class Connection;

    void acceptConnections();
    void stopListening();

    int m_listener = -1; // the listening socket's descriptor while this is the running instance
    QString m_path;      // where it is bound
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace velmora
