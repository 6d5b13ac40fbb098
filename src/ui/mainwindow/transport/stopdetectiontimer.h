#pragma once

#include <QObject>
#include <QTimer>

namespace velmora {

// The stop detection's timer. It is on (isActive) from a start until the stop is seen, as a polling
// timer would be, but it wakes the window's thread only when there is a stop to see: at once when the
// audio engine tells of one (Notify), and every interval once Poll() has asked for it (after a
// fade-out: a paused channel's stop falls due by the clock alone, and nobody tells of it). A steady
// stream costs the window nothing between its progress ticks.
class StopDetectionTimer : public QObject {
    Q_OBJECT
public:
    explicit StopDetectionTimer(QObject* parent = nullptr);

    void setInterval(int ms) { m_poll.setInterval(ms); }
    int interval() const { return m_poll.interval(); }
    bool isActive() const { return m_active; }
    // On, waiting to be told; off, nothing comes (a tale that comes late is dropped).
    void start();
    void stop();
    // While on: also a timeout every interval, until stop().
    void Poll();
    bool IsPolling() const { return m_poll.isActive(); }
    // From any thread: a timeout soon, when the timer is on by then.
    void Notify();

signals:
    void timeout();

private:
    QTimer m_poll;
    bool m_active = false;
};

} // namespace velmora
