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
        Unguarded,    // no private place for the channel: run, but without taking hand-overs (said on
                      // stderr)
    };
    using QObject::QObject;
    // Called once, before any window exists; it needs no application object, so that a later launch
    // hands over and ends without a display. arguments: without the program's own path.
    virtual Role Start(const QStringList& arguments, const QString& currentFolder) = 0;
    // For a first instance whose Start ran before the application object existed: hand-overs are heard
    // from here on (those that came meanwhile wait their turn). Start does it itself when it can.
    virtual void StartTakingHandOvers() = 0;

signals:
    // A second launch's command line (the window's oiMainNewInstanceLoad). Every hand-over is raised once;
    // one that arrives after its launch stopped waiting is dropped, as that launch reported it lost.
    void NewInstanceLoad(const QStringList& arguments, const QString& currentFolder);
};

// The channel over a local (AF_UNIX) socket in the user's runtime folder ($XDG_RUNTIME_DIR, when it is a
// folder of this user that no one else may enter; otherwise a folder "velmora-<uid>" of our own, made
// 0700 in it or in the temporary folder), named after the user's id; only this user can connect to it,
// and a connection from another user is dropped unread. A hand-over that is not one of ours (a count
// or length beyond its frame, a truncated or oversized frame) is dropped and the channel goes on. The socket
// is our own few system calls rather than Qt's network module, whose libraries (proxy, Kerberos, ...) would
// hold up the start.
class LocalSocketInstance final : public OneInstance {
    Q_OBJECT
public:
    // How long a second launch waits for the running instance to take its command line, and how long
    // the running instance waits for a connected launch to finish sending it.
    static constexpr int HandOverTimeoutMs = 3000;

    explicit LocalSocketInstance(QObject* parent = nullptr);
    ~LocalSocketInstance() override;
    Role Start(const QStringList& arguments, const QString& currentFolder) override;
    void StartTakingHandOvers() override;

    // The socket's path (making our own private folder when the runtime folder is not private), or an
    // empty string when no safe folder exists.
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
