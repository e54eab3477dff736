// A finished turn's stop hook is held for a typed reply; once the user turns to the terminal
// that hosts the session instead, the hold is let go before the reply window ends.
#include <limits>
#include <mutex>
#include <set>

#include "store/AutoOpenLog.h"
#include "store/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// The agents' own desktop applications: their sessions are answered there, never released
// by this rule.
const std::set<std::string>& desktopApps() {
    static const std::set<std::string> apps{"com.anthropic.claudefordesktop", "com.openai.chat",
                                            "com.openai.codex", "com.google.antigravity"};
    return apps;
}

// A key press this soon after the stop still belongs to the turn that just ended.
constexpr double typingMargin = 0.2;
constexpr double frontTime = 4;

}  // namespace

void SessionStore::releaseHeldStops(Date now) {
    assertMainThread();
    const std::optional<std::string> front = frontApp_ ? frontApp_() : std::nullopt;
    bool changed = false;
    for (Session& record : sessions_) {
        if (!record.deadline || record.decisionEvent || record.state != SessionState::finished)
            continue;
        const bool inTerminal = !record.host.empty() && !desktopApps().count(record.host) &&
                                front && *front == record.host && !pointerInside_ &&
                                !record.focused && record.draft.empty();
        if (!inTerminal) {
            // Leaving the terminal, even for a moment, starts the count again.
            if (record.watchedSince) {
                record.watchedSince.reset();
                changed = true;
            }
            continue;
        }
        const Date since = record.watchedSince.value_or(now);
        if (record.watchedSince != since) {
            record.watchedSince = since;
            changed = true;
        }
        const double stopAge = now - record.stoppedAt;
        const double keyIdle = sinceKey_ ? sinceKey_() : std::numeric_limits<double>::infinity();
        const bool typing = keyIdle + typingMargin < stopAge;
        if (!typing && now - since < frontTime) continue;

        if (record.request) {
            std::lock_guard<std::mutex> hold(bridge().lock());
            bridge().withdrawLocked(*record.request);
        }
        record.deadline.reset();
        record.expiredAt = now;
        record.replyOpen = false;
        changed = true;
        log_.write("release", typing ? "typing in the terminal" : "terminal in front",
                   record.agent, record.sessionID, "Stop", std::nullopt, std::nullopt,
                   "host=" + record.host);
    }
    if (changed) emit sessionsChanged();
}

}  // namespace pindle
