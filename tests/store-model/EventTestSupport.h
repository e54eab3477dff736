#pragma once
// Small helpers for the tests of hook-event handling, start-up, persistence and title refresh.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QThreadPool>

#include "RivirOzid/HookEvent.h"

namespace pindle::test {

inline HookEvent hookEvent(Agent agent, std::string name, std::string session = "s1") {
    HookEvent event;
    event.agent = agent;
    event.event = std::move(name);
    event.sessionID = std::move(session);
    event.cwd = "/home/dev/work";
    event.requestID = newRequestID();
    return event;
}

// Lets background loads finish and runs what they queued on the main thread, until `done`
// holds (at most a generous limit).
inline bool settle(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QThreadPool::globalInstance()->waitForDone(50);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace pindle::test
