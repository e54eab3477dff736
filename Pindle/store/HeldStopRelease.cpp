// A finished turn's stop hook is held for a typed reply; once the user turns to the terminal
// that hosts the session instead, the hold is let go before the reply window ends.
#include <algorithm>
#include <cctype>
#include <limits>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ProcessAncestry.h"
#include "platform/Frontmost.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// The agents' own desktop applications (AppIdentity::hostsSessions): their sessions are
// answered there, never released by this rule. A host names them by bundle identifier; on
// Linux their windows name them by class.
bool isDesktopApp(const std::string& host) {
    const AppIdentity::App* app = AppIdentity::find(host);
    return app && (app->roles & AppIdentity::hostsSessions);
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isDesktopAppWindow(const std::optional<std::string>& app) {
    if (!app) return false;
    const std::string name = lowercase(*app);
    for (const AppIdentity::App* desktopApp : AppIdentity::withRole(AppIdentity::hostsSessions))
        for (std::string_view windowClass : desktopApp->windowClasses)
            if (lowercase(windowClass) == name) return true;
    return false;
}

// A key press this soon after the stop still belongs to the turn that just ended.
constexpr double typingMargin = 0.2;
constexpr double frontTime = 4;

// Whether the window in front belongs to the application or the processes that host the
// session: the application that named itself, or a process around the agent (its terminal
// emulator, an editor's terminal).
bool hostInFront(const std::string& host, const std::optional<FrontWindow>& front) {
    if (host.empty() || !front || isDesktopApp(host) || isDesktopAppWindow(front->app))
        return false;
    const std::vector<std::int32_t> processes = ProcessAncestry::hostProcesses(host);
    if (processes.empty()) return front->app == host;
    return front->pid &&
           std::find(processes.begin(), processes.end(), *front->pid) != processes.end();
}

}  // namespace

void StoreUpkeep::releaseHeldStops(Date now) {
    store_.assertMainThread();
    const std::optional<FrontWindow> front = store_.services_.frontmost->front();
    bool changed = false;
    for (Session& record : store_.list()) {
        if (!record.deadline || record.isDecision() || record.state != SessionState::finished)
            continue;
        const bool cardIdle = !store_.pointerInside() && !record.focused && record.draft.empty();
        const bool inTerminal = cardIdle && hostInFront(record.host, front);
        // Input read on the agent's own terminal since the stop: the user types to the agent
        // there, wherever its window is (tmux, ssh, Wayland).
        std::optional<Date> read;
        if (cardIdle && !record.terminal.empty())
            read = store_.services_.terminals->lastRead(record.terminal);
        const bool typedOnTerminal = read && *read > record.stoppedAt + typingMargin;
        if (!inTerminal) {
            // Leaving the terminal, even for a moment, starts the count again.
            if (record.watchedSince) {
                record.watchedSince.reset();
                changed = true;
            }
            if (!typedOnTerminal) continue;
        }
        bool typing = typedOnTerminal;
        bool longInFront = false;
        if (inTerminal) {
            const Date since = record.watchedSince.value_or(now);
            if (record.watchedSince != since) {
                record.watchedSince = since;
                changed = true;
            }
            // A desktop that cannot tell reports no key press at all, so nobody counts as typing.
            const double keyIdle = store_.services_.keyboard->sinceKey().value_or(
                std::numeric_limits<double>::infinity());
            typing = typing || keyIdle + typingMargin < now - record.stoppedAt;
            longInFront = now - since >= frontTime;
        }
        if (!typing && !longInFront) continue;

        if (record.request && store_.seam_) store_.seam_->withdraw(*record.request);
        record.deadline.reset();
        record.expiredAt = now;
        record.replyOpen = false;
        changed = true;
        std::string extra = "host=" + record.host;
        if (typedOnTerminal) extra += " terminal=" + record.terminal;
        store_.log_.write("release", typing ? "typing in the terminal" : "terminal in front",
                          record.agent, record.sessionID, "Stop", std::nullopt, std::nullopt, extra);
    }
    if (changed) store_.panel_.announce();
}

}  // namespace pindle
