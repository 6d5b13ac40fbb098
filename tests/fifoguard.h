#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A FIFO without a writer, for code that must refuse it without waiting. Should that code wait in
// open() all the same, the guard opens the FIFO for writing now and then and closes it again: the
// waiting reader then finds an empty FIFO at its end and goes on, so a test of it fails (on what it
// then did with the FIFO) instead of hanging. The code under test never waits for the guard.
class FifoGuard {
public:
    explicit FifoGuard(const QString& path) : m_path(path.toLocal8Bit()) {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // Tried again and again: a reader may come late. With no reader waiting, the open fails.
            while (!m_done.wait_for(lock, std::chrono::seconds(2), [this] { return m_stop; })) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoGuard() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return m_made; }
    // Whether a reader was found waiting and had to be let go.
    bool released() const { return m_released; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};
