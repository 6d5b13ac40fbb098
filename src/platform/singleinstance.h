#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

// One running Velmora per user. A second launch hands its arguments and its own current folder to the
// running instance and ends; the running instance hears of it on the user-interface thread, from the
// event loop, so also while a modal dialog is open.
namespace velmora {

// The bytes of the list files a later launch read itself, in the order its arguments refer to them.
// Copies share one buffer; while any copy lives, its bytes count against what the running instance
// takes in at once (a further launch with lists waits for room).
class HandOverLists {
public:
    struct Span {
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    HandOverLists() = default;
    // spans: where each list lies in buffer. hold: kept as long as any copy lives.
    HandOverLists(QByteArray buffer, QList<Span> spans, std::shared_ptr<void> hold = nullptr);

    qsizetype size() const { return m_data ? m_data->spans.size() : 0; }
    QByteArrayView at(qsizetype i) const;
    QList<QByteArrayView> views() const;

private:
    struct Data {
        QByteArray buffer;
        QList<Span> spans;
        std::shared_ptr<void> hold;
    };
    std::shared_ptr<const Data> m_data;
};

class OneInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,        // no instance was running: this one now takes the hand-overs
        SecondLaunch, // another instance runs and took the command line: end with exit code 0, without a
                      // window
        Lost,         // another instance runs (or another launch was deciding) and did not take the
                      // command line in time (said on stderr): end as SecondLaunch does, but what the
                      // command line named did not arrive
        Unguarded,    // no private place for the channel: run, but without taking hand-overs (said on
                      // stderr)
    };
    using QObject::QObject;
    // Called once, before any window exists; it needs no application object, so that a later launch
    // hands over and ends without a display. arguments: without the program's own path; lists: the bytes
    // of the list files this launch read, which its arguments refer to.
    virtual Role Start(const QStringList& arguments, const QString& currentFolder,
                       const QList<QByteArray>& lists = {}) = 0;
    // For a first instance whose Start ran before the application object existed: hand-overs are heard
    // from here on (those that came meanwhile wait their turn). Start does it itself when it can.
    virtual void StartTakingHandOvers() = 0;

signals:
    // A second launch's command line (the window's oiMainNewInstanceLoad). Every hand-over is raised once;
    // one that arrives after its launch stopped waiting is dropped, as that launch reported it lost.
    void NewInstanceLoad(const QStringList& arguments, const QString& currentFolder,
                         const velmora::HandOverLists& lists);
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
    // the running instance waits for a connected launch to finish sending it; a hand-over carrying
    // large lists gets HandOverAllowanceMs more for each HandOverAllowanceBytes it holds.
    static constexpr int HandOverTimeoutMs = 3000;
    static constexpr int HandOverAllowanceMs = 1000;
    static constexpr qint64 HandOverAllowanceBytes = 2 * 1024 * 1024;
    static int HandOverWaitMs(qint64 frameBytes);

    enum class Delivery { NotRunning, Delivered, Lost };

    explicit LocalSocketInstance(QObject* parent = nullptr);
    ~LocalSocketInstance() override;
    Role Start(const QStringList& arguments, const QString& currentFolder,
               const QList<QByteArray>& lists = {}) override;
    void StartTakingHandOvers() override;

    // The socket's path (making our own private folder when the runtime folder is not private), or an
    // empty string when no safe folder exists.
    static QString SocketPath();

    // One hand-over to whoever listens at path, given up at deadline (which it also carries, so that the
    // instance does not act on it later): what a later launch's Start does once it knows where.
    static Delivery HandOverTo(const QString& path, const QStringList& arguments,
                               const QString& currentFolder, const QList<QByteArray>& lists,
                               const QDeadlineTimer& deadline);

private:
    class Connection;
    struct ListBudget;

    void acceptConnections();
    void stopListening();
    void resumeWaitingConnections();

    int m_listener = -1; // the listening socket's descriptor while this is the running instance
    QString m_path;      // where it is bound
    QSocketNotifier* m_notifier = nullptr;
    std::shared_ptr<ListBudget> m_budget;
};

// A playlist a launch read from a pipe, kept as a file for the running instance (or the launch itself)
// to import: a private copy in a folder of the program's own beside the channel (0700), under a name
// of its own (0600). Empty, with the reason, when it could not be made.
QString MakeHandOverCopy(const QByteArray& content, QString* reason = nullptr);
// Whether path names such a copy (which the program may remove once the import is done with it).
bool IsHandOverCopy(const QString& path);
// Removes a copy; any other path is left alone.
void RemoveHandOverCopy(const QString& path);

} // namespace velmora

Q_DECLARE_METATYPE(velmora::HandOverLists)
