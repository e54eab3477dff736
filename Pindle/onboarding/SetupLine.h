#pragma once
#include <optional>
#include <string>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/HookSetup.h"
#include "onboarding/SetupStates.h"

namespace pindle {

// How a status line looks: the setup rows give each tone a symbol and a colour.
enum class SetupTone { ok, attention, waiting, problem, neutral };

// The fix a status line offers as a button; `none` shows no button.
enum class SetupAction { connect, approveCodex, tryIt, retest, login, install, none };

// One short line about an agent's setup, with its tone and offered fix.
struct SetupLine {
    std::string text;
    SetupTone tone = SetupTone::neutral;
    SetupAction action = SetupAction::none;
    bool operator==(const SetupLine&) const = default;
};

// The two lines of each agent, computed from the setup check's state on demand.
namespace SetupLines {

// What the status line of one agent looks at.
struct Facts {
    // The agent's hook state; none when it was never read.
    std::optional<HookSetup::State> hooks;
    LinkState link;
    // Others could change a folder on the way to the hook program the agents run.
    bool unsafeWay = false;
    int codexWaiting = 0;
    bool codexUnread = false;
    Date unreadSince;
    // The last counted event that still counts.
    std::optional<Date> lastHeard;
    // The failure of the last hook installation of the agent's hook owner.
    std::optional<std::string> failure;
};

// The line about the agent's hooks, the link and the events heard from it.
SetupLine status(Agent agent, const Facts& facts, Date now);
// The line about the agent's command-line login, which only the usage limits need.
SetupLine login(Agent agent, const std::optional<LoginState>& state);
// When an event was heard: the short time on the day of `now` (local time), else the day and
// the abbreviated Turkish month.
std::string when(Date heard, Date now);

}  // namespace SetupLines

}  // namespace pindle
