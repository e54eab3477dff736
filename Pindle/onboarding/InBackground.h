#pragma once
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "RivirOzid/HookSetup.h"
#include "platform/OffMainThread.h"

namespace pindle {

// Runs `work` on the thread pool and hands its result to `reply` on the main thread. For the
// setup's services, whose callers guard themselves against being gone by then. Work that
// throws answers `recover(what)` instead, so that a row or button waiting for it recovers.
template <typename Work, typename Reply, typename Recover>
void inBackground(Work work, Reply reply, Recover recover) {
    offMainThread(
        QCoreApplication::instance(), std::move(work),
        [reply = std::move(reply)](QCoreApplication&, auto result) mutable { reply(std::move(result)); },
        std::move(recover));
}

// The line a user sees where background work failed in a way its own checks did not foresee.
inline std::string unexpectedFailure(const std::string& what) {
    return "Beklenmeyen bir hata oldu: " + what;
}

// A failed outcome per agent, for a change of their hooks that threw `what`.
inline std::vector<HookSetup::Outcome> failedOutcomes(const std::vector<Agent>& agents, const std::string& what) {
    std::vector<HookSetup::Outcome> outcomes;
    for (Agent agent : agents) outcomes.push_back({agent, HookSetup::Outcome::Failed{unexpectedFailure(what)}});
    return outcomes;
}

}  // namespace pindle
