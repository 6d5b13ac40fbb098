#include "ui/mainwindow/transport/stopdetectiontimer.h"

namespace velmora {

StopDetectionTimer::StopDetectionTimer(QObject* parent) : QObject(parent) {
    connect(&m_poll, &QTimer::timeout, this, &StopDetectionTimer::timeout);
}

void StopDetectionTimer::start() {
    m_active = true;
    m_poll.stop();
}

void StopDetectionTimer::stop() {
    m_active = false;
    m_poll.stop();
}

void StopDetectionTimer::Poll() {
    if (m_active && !m_poll.isActive()) {
        m_poll.start();
    }
}

void StopDetectionTimer::Notify() {
    // Queued: the news comes from an engine thread, the check runs on the window's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_active) {
                emit timeout();
            }
        },
        Qt::QueuedConnection);
}

} // namespace velmora
