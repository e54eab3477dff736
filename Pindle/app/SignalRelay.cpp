#include "app/SignalRelay.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pindle {

namespace {

// SIGHUP: the terminal the app was started from went away.
constexpr int relayed[] = {SIGINT, SIGTERM, SIGHUP};

// The end the handler writes to; -1 while no relay exists.
volatile sig_atomic_t writeEnd = -1;

void onSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

SignalRelay::SignalRelay(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        throw std::runtime_error("socketpair failed");
    writeEnd = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalRelay::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : relayed) ::sigaction(signal, &action, nullptr);
}

SignalRelay::~SignalRelay() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : relayed) ::sigaction(signal, &action, nullptr);
    writeEnd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalRelay::drain() {
    char bytes[16];
    for (;;) {
        const ssize_t got = ::read(fds_[1], bytes, sizeof bytes);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) emit received(static_cast<unsigned char>(bytes[i]));
    }
}

}  // namespace pindle
