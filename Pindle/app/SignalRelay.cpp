/*
 * Turns a Unix signal into a Qt signal by way of a second thread. The handler writes one byte,
 * watch() reads it and posts a SignalEvent, and customEvent() emits it from the event loop. With a
 * stuck path set, watch() then waits in answered(), which goes by the count kept in eventFilter()
 * and by flags under lock_. Those flags never return to false, so a later signal skips the waits
 * already met.
 */
#include "app/SignalRelay.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pindle {

namespace {

// SIGHUP: the terminal the app was started from went away.
constexpr int relayed[] = {SIGINT, SIGTERM, SIGHUP};
// Written by the relay itself to end its thread; no signal has this number.
constexpr char endByte = 0;

// Carries a signal's number to the main thread.
class SignalEvent : public QEvent {
public:
    explicit SignalEvent(int signal) : QEvent(type()), signal(signal) {}
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    const int signal;
};

// The end the handler writes to; -1 while no relay exists.
volatile sig_atomic_t writeEnd = -1;

// Runs in signal context, so it keeps to write(), which is async-signal-safe, and puts errno back
// for the code it interrupted.
void onSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

SignalRelay::SignalRelay(QObject* parent) : QObject(parent) {
    // Non-blocking, so a full socket drops a byte instead of hanging the handler; close-on-exec
    // keeps both ends out of started programs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        throw std::runtime_error("socketpair failed");
    writeEnd = fds_[0];
    (void)SignalEvent::type();
    // Every event the main thread takes passes here first: that is how the relay tells a busy
    // main thread from a stuck one.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    watcher_ = std::thread([this] { watch(); });

    // Handlers go in last, when the socket and its reader are ready for the first byte.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : relayed) ::sigaction(signal, &action, nullptr);
}

// The order matters: default actions return first, then the flag ends a wait in answered() and the
// end byte wakes poll(). The descriptors are closed only after the join, since the thread reads
// one of them.
SignalRelay::~SignalRelay() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : relayed) ::sigaction(signal, &action, nullptr);
    writeEnd = -1;
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    change_.notify_all();
    (void)!::write(fds_[0], &endByte, 1);
    watcher_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalRelay::setStuckPath(std::function<void(int signal)> stuck, std::chrono::milliseconds grace,
                               std::chrono::milliseconds finishing) {
    std::lock_guard guard(lock_);
    stuck_ = std::move(stuck);
    grace_ = grace;
    finishing_ = finishing;
}

void SignalRelay::answering() {
    {
        std::lock_guard guard(lock_);
        answering_ = true;
    }
    change_.notify_all();
}

void SignalRelay::settled() {
    {
        std::lock_guard guard(lock_);
        settled_ = true;
    }
    change_.notify_all();
}

bool SignalRelay::eventFilter(QObject*, QEvent*) {
    taken_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void SignalRelay::customEvent(QEvent* event) {
    if (event->type() == SignalEvent::type()) emit received(static_cast<SignalEvent*>(event)->signal);
}

// Compares the event count only as each period ends. With 1500 ms periods and a last event at 1400
// ms, the check at 1500 sees movement and the one at 3000 sees none, so it returns false then.
template <typename Done>
bool SignalRelay::waitWhileMoving(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds period,
                                  Done done) {
    for (;;) {
        const std::uint64_t before = taken_.load(std::memory_order_relaxed);
        if (change_.wait_for(guard, period, done)) return true;
        if (taken_.load(std::memory_order_relaxed) == before) return false;
    }
}

bool SignalRelay::answered() {
    std::unique_lock guard(lock_);
    return waitWhileMoving(guard, grace_, [this] { return answering_ || settled_ || ending_; }) &&
           waitWhileMoving(guard, finishing_, [this] { return settled_ || ending_; });
}

void SignalRelay::watch() {
    pollfd watched{fds_[1], POLLIN, 0};
    for (;;) {
        // An interrupted poll() goes on to the read, which cannot block and loops back when there
        // is nothing.
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return;
        char bytes[16];
        const ssize_t got = ::read(fds_[1], bytes, sizeof bytes);
        if (got == 0) return;
        if (got < 0) continue;
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == endByte) return;
            const int signal = static_cast<unsigned char>(bytes[i]);
            QCoreApplication::postEvent(this, new SignalEvent(signal), Qt::HighEventPriority);
            std::function<void(int)> stuck;
            {
                // Copied out so that it runs without lock_ held; a stuck path that called
                // settled() would otherwise deadlock.
                std::lock_guard guard(lock_);
                stuck = stuck_;
            }
            if (stuck && !answered()) {
                stuck(signal);
                return;
            }
        }
    }
}

}  // namespace pindle
