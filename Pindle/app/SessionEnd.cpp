/*
 * Brings signals and a desktop shutdown together as one quitRequested signal that carries the
 * cause's name. The quit path itself is kept in a process-wide slot for the exit handler, and the
 * destructor empties it.
 */
#include "app/SessionEnd.h"

#include <csignal>
#include <cstdlib>

#include "app/SignalRelay.h"
#include "platform/ShutdownWatch.h"

namespace pindle {

namespace {

// The quit path for a process that ends through exit() without a turn of the event loop.
std::function<void()>& atExit() {
    static std::function<void()> action;
    return action;
}

// Any signal other than SIGINT and SIGHUP is reported as SIGTERM.
QString signalName(int signal) {
    return signal == SIGINT   ? QStringLiteral("SIGINT")
           : signal == SIGHUP ? QStringLiteral("SIGHUP")
                              : QStringLiteral("SIGTERM");
}

void runAtExit() {
    if (auto& action = atExit()) {
        auto run = std::move(action);
        // A moved-from std::function has an unspecified state, so the slot is emptied by hand,
        // before the action runs and not after.
        action = nullptr;
        run();
    }
}

}  // namespace

SessionEnd::SessionEnd(std::function<void()> quitPath, QObject* parent)
    : QObject(parent),
      relay_(std::make_unique<SignalRelay>()),
      shutdown_(std::make_unique<ShutdownWatch>()) {
    connect(relay_.get(), &SignalRelay::received, this,
            [this](int signal) { emit quitRequested(signalName(signal)); });
    connect(shutdown_.get(), &ShutdownWatch::shuttingDown, this,
            [this] { emit quitRequested(QStringLiteral("shutdown")); });
    // An atexit handler cannot be withdrawn, so the static registers it once however many
    // SessionEnds are made.
    static const bool registered = std::atexit(runAtExit) == 0;
    (void)registered;
    atExit() = std::move(quitPath);
}

SessionEnd::~SessionEnd() { atExit() = nullptr; }

void SessionEnd::setStuckPath(std::function<void(const QString& why)> stuck) {
    relay_->setStuckPath([stuck = std::move(stuck)](int signal) { stuck(signalName(signal)); }, grace,
                         finishing);
}

void SessionEnd::answering() { relay_->answering(); }

void SessionEnd::settled() { relay_->settled(); }

}  // namespace pindle
