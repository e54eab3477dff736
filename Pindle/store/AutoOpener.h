#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>

#include "RivirOzid/Agent.h"
#include "RivirOzid/Date.h"
#include "RivirOzid/HookEvent.h"
#include "store/AutoOpenGate.h"

namespace pindle {

class AutoOpenLog;

// What an automatic opening captured when its event arrived.
struct AutoOpening {
    QColor colour;
    std::int64_t collapseCount = 0;
    Agent agent = Agent::claude;
    std::string sessionID;
    std::string event;
    std::string reason;  // the admitting reason, logged with the opening
    std::string target;  // id of the card to focus
};

// What decides and records the panel's automatic openings: the gate, the log, the shell's
// pointer bookkeeping and its wave and opening-screen callbacks. Main thread only.
class AutoOpener {
public:
    using OpeningScreen = std::function<std::uint32_t()>;
    using Wave = std::function<void(QColor colour, std::function<void()> completion)>;

    AutoOpener(AutoOpenLog& log, Date constructed) : log_(log), lastInteraction_(constructed) {}

    AutoOpenGate& gate() { return gate_; }
    const AutoOpenGate& gate() const { return gate_; }
    AutoOpenLog& log() const { return log_; }
    // A hook event's verdict, with the session's reply turn.
    void logEvent(std::string_view action, std::string_view reason, const HookEvent& event,
                  std::optional<std::string_view> message, std::string_view extra) const;
    // "open" on `screen`; `compact` when the opening is aimed at one card.
    void logOpen(std::string_view reason, Agent agent, std::string_view sessionID,
                 std::string_view event, std::uint32_t screen, bool compact) const;
    // Captures the agent's colour with the collapse count of the moment.
    static AutoOpening opening(Agent agent, std::string sessionID, std::string event,
                               std::string reason, std::string target, std::int64_t collapses);

    // Kept by the shell's pointer pass.
    std::int64_t hoverToken() const { return hoverToken_; }
    void setHoverToken(std::int64_t value) { hoverToken_ = value; }
    bool pointerInside() const { return pointerInside_; }
    void setPointerInside(bool value) { pointerInside_ = value; }
    bool pointerVisited() const { return pointerVisited_; }
    void setPointerVisited(bool value) { pointerVisited_ = value; }
    Date lastInteraction() const { return lastInteraction_; }
    void setLastInteraction(Date value) { lastInteraction_ = value; }

    // The shell's callbacks; each may be unset.
    void setOpeningScreen(OpeningScreen callback) { openingScreen_ = std::move(callback); }
    void setWave(Wave callback) { wave_ = std::move(callback); }
    const OpeningScreen& openingScreen() const { return openingScreen_; }
    const Wave& wave() const { return wave_; }
    // The shell's screen for an opening, or nothing when it has no say.
    std::optional<std::uint32_t> askScreen() const;

private:
    AutoOpenLog& log_;
    AutoOpenGate gate_;
    std::int64_t hoverToken_ = 0;
    bool pointerInside_ = false;
    bool pointerVisited_ = false;
    Date lastInteraction_;
    OpeningScreen openingScreen_;
    Wave wave_;
};

}  // namespace pindle
