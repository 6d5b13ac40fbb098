#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace velmora::test {

// Runs `act` on the first modal dialog of type T that appears, from inside its event loop. Whatever
// modal widget is still open 10 s after the start (the dialog never came, or `act` did not close it)
// gets closed and the driver reports it, so that a broken dialog fails the test instead of hanging it.
template <class T> class ModalDriver {
public:
    explicit ModalDriver(std::function<void(T*)> act) : m_act(std::move(act)) {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { Poll(); });
        m_poll.start(10);
        m_deadline.start();
    }
    bool Acted() const { return m_acted; }
    bool TimedOut() const { return m_timedOut; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!m_acted) {
            if (auto* dialog = qobject_cast<T*>(modal)) {
                m_acted = true;
                m_act(dialog);
                return;
            }
        }
        if (modal && m_deadline.hasExpired(10000)) {
            m_timedOut = true;
            qWarning("closing a modal widget left open: %s", modal->metaObject()->className());
            modal->close();
        }
    }

    std::function<void(T*)> m_act;
    QTimer m_poll;
    QElapsedTimer m_deadline;
    bool m_acted = false;
    bool m_timedOut = false;
};

} // namespace velmora::test
