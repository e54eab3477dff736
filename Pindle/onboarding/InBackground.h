#pragma once
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>

#include "RivirOzid/HookSetup.h"
#include "RivirOzid/InstallerError.h"
#include "platform/OffMainThread.h"

namespace pindle {

// Runs `work` on the thread pool and hands its result to `reply` on the main thread. For the
// setup's services, whose callers guard themselves against being gone by then. Work that
// throws is logged and answers `recover(failure)` instead, so that a row or button waiting for
// it recovers.
template <typename Work, typename Reply, typename Recover>
void inBackground(Work work, Reply reply, Recover recover) {
    offMainThread(
        QCoreApplication::instance(), std::move(work),
        [reply = std::move(reply)](QCoreApplication&, auto result) mutable { reply(std::move(result)); },
        std::move(recover));
}

// The line a user sees where background work failed in a way its own checks did not foresee.
// The exception's own description is a programmer's English and goes to the log only.
inline constexpr const char* unexpectedFailure = "Beklenmeyen bir hata oldu.";

// A failed outcome per agent, for a change of their hooks that threw `failure`, told as the
// change's own failures are: the fault table's text for the agents' settings files.
inline std::vector<HookSetup::Outcome> failedOutcomes(const std::vector<Agent>& agents,
                                                      std::exception_ptr failure) {
    std::string text;
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        text = HookSetup::reason(error);
    } catch (...) {
        text = faultText(FaultObject::configFile, {});
    }
    std::vector<HookSetup::Outcome> outcomes;
    for (Agent agent : agents) outcomes.push_back({agent, HookSetup::Outcome::Failed{text}});
    return outcomes;
}

}  // namespace pindle
