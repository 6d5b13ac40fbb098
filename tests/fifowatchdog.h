#pragma once

// FIFOs for the tests of what must never wait on one, and a watchdog that frees whoever does wait, so
// that such a fault fails its test instead of hanging it: once the work under watch has gone on for a
// minute, the watchdog opens the writing end of each FIFO, again and again until the watch ends. That
// lets an open() blocked on the reading end return (and its reads see the end of the file at once).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::test {

// Makes a FIFO at path; false when it could not be made.
inline bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QStringList& fifos,
                          std::chrono::seconds patience = std::chrono::seconds(60)) {
        for (const QString& fifo : fifos) {
            m_fifos.push_back(QFile::encodeName(fifo));
        }
        m_thread = std::thread([this, patience] { Watch(patience); });
    }
    ~FifoWatchdog() { Stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the watch. True when the work ended without the watchdog's help.
    bool Stop() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return !m_fired;
    }

private:
    void Watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, patience, [this] { return m_done; })) {
            return;
        }
        m_fired = true;
        while (!m_done) {
            for (const QByteArray& fifo : m_fifos) {
                // Succeeds only while a reader has the FIFO open (or waits to): that reader goes on.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_done; });
        }
    }

    std::vector<QByteArray> m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace velmora::test
