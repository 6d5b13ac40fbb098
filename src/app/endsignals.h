#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora {

// SIGTERM (a session logging out), SIGINT and SIGHUP end the program the way Exit does. A signal
// handler may do next to nothing, so it only writes a byte into a pipe; the pipe's notifier runs
// onSignal on the user-interface thread, from whatever event loop runs then (a modal dialog's too).
// Made before the sound output opens: SDL then finds the signals taken and leaves them alone.
// One instance at a time; the destructor gives the signals back their default handling.
class EndSignals : public QObject {
public:
    explicit EndSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether one of the signals has arrived (also before an event loop could carry it out).
    static bool Received();

private:
    void Drain();

    std::function<void()> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace velmora
