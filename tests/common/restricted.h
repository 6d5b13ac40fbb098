#pragma once

// Runs a piece of a test in a child process under a restriction that root, who runs the tests here,
// would otherwise walk through: as an unprivileged user, so that folder permissions count, or with a
// folder covered by a tiny file system of its own, so that writing there meets a full disk. The mount
// lives only in the child's private mount namespace and ends with it; nothing of the machine changes.
// The child's answer travels back as text; the parent compares it. Use CHECK_CHILD on the answer: a
// restriction this machine cannot give skips the test, a child that died fails it.
#include <QByteArray>
#include <QString>
#include <functional>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildAnswer {
    bool ran = false; // false: the restriction could not be set up here (skip), or the child died (fail)
    bool died = false;
    QString text;
};

namespace restricted_detail {

inline ChildAnswer Run(const std::function<QString()>& setUp, const std::function<QString()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {false, true, QStringLiteral("pipe failed")};
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {false, true, QStringLiteral("fork failed")};
    }
    if (pid == 0) {
        close(fds[0]);
        const QString failure = setUp();
        const QByteArray answer = failure.isEmpty() ? body().toUtf8() : failure.toUtf8();
        const char kind = failure.isEmpty() ? 'A' : 'S';
        [[maybe_unused]] ssize_t ignored = write(fds[1], &kind, 1);
        ignored = write(fds[1], answer.constData(), static_cast<size_t>(answer.size()));
        close(fds[1]);
        _exit(0); // no destructors or leak checks of the parent's objects in the copy
    }
    close(fds[1]);
    QByteArray received;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, got);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (received.isEmpty()) {
        return {false, true, QStringLiteral("the child ended without an answer (status %1)").arg(status)};
    }
    return {received.front() == 'A', false, QString::fromUtf8(received.mid(1))};
}

} // namespace restricted_detail

// body runs as the user "nobody" when we are root (as ourselves otherwise, where permissions already
// count). The folders it needs must be reachable by that user.
inline ChildAnswer RunAsUnprivilegedUser(const std::function<QString()>& body) {
    return restricted_detail::Run(
        [] {
            if (geteuid() != 0) {
                return QString();
            }
            constexpr uid_t Nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) {
                return QStringLiteral("cannot become an unprivileged user");
            }
            return QString();
        },
        body);
}

// body runs with folder (which must exist) covered by an empty file system of sizeKb kilobytes.
inline ChildAnswer RunWithSmallDisk(const QByteArray& folder, int sizeKb,
                                    const std::function<QString()>& body) {
    return restricted_detail::Run(
        [folder, sizeKb] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return QStringLiteral("no private mount namespace here (needs root)");
            }
            const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
            if (mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
                return QStringLiteral("cannot mount a small file system");
            }
            return QString();
        },
        body);
}

#define CHECK_CHILD(answer)                                                                                  \
    do {                                                                                                     \
        if ((answer).died) {                                                                                 \
            QFAIL(qPrintable((answer).text));                                                                \
        }                                                                                                    \
        if (!(answer).ran) {                                                                                 \
            QSKIP(qPrintable((answer).text));                                                                \
        }                                                                                                    \
    } while (false)
