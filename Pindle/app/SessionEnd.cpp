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

void runAtExit() {
    if (auto& action = atExit()) {
        auto run = std::move(action);
        action = nullptr;
        run();
    }
}

}  // namespace

SessionEnd::SessionEnd(std::function<void()> quitPath, QObject* parent)
    : QObject(parent),
      relay_(std::make_unique<SignalRelay>()),
      shutdown_(std::make_unique<ShutdownWatch>()) {
    connect(relay_.get(), &SignalRelay::received, this, [this](int signal) {
        emit quitRequested(signal == SIGINT    ? QStringLiteral("SIGINT")
                           : signal == SIGHUP  ? QStringLiteral("SIGHUP")
                                               : QStringLiteral("SIGTERM"));
    });
    connect(shutdown_.get(), &ShutdownWatch::shuttingDown, this,
            [this] { emit quitRequested(QStringLiteral("shutdown")); });
    static const bool registered = std::atexit(runAtExit) == 0;
    (void)registered;
    atExit() = std::move(quitPath);
}

SessionEnd::~SessionEnd() { atExit() = nullptr; }

}  // namespace pindle
