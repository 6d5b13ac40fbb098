#include "app/endsignals.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::array<int, 3> EndingSignals{SIGTERM, SIGINT, SIGHUP};

std::array<int, 2> Pipe{-1, -1};
std::atomic<bool> SignalReceived{false};

extern "C" void OnEndingSignal(int) {
    const int savedErrno = errno;
    SignalReceived.store(true);
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &byte, 1);
    errno = savedErrno;
}

void SetHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A read or wait that the signal interrupts carries on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

EndSignals::EndSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    SignalReceived.store(false);
    if (::pipe2(Pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default handling: they still end the process.
        Pipe = {-1, -1};
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    for (const int signal : EndingSignals) {
        SetHandler(signal, &OnEndingSignal);
    }
}

EndSignals::~EndSignals() {
    for (const int signal : EndingSignals) {
        SetHandler(signal, SIG_DFL);
    }
    m_notifier.reset();
    for (int& fd : Pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

bool EndSignals::Received() {
    return SignalReceived.load();
}

void EndSignals::Drain() {
    std::array<char, 64> bytes{};
    while (::read(Pipe[0], bytes.data(), bytes.size()) > 0) {
    }
    if (m_onSignal) {
        m_onSignal();
    }
}

} // namespace velmora
