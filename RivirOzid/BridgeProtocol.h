#pragma once
// The bridge's vocabulary, the one place pindle-hook and the app take it from: the lines the
// app answers a hook with, the limits both ends hold to, and which events the app holds for
// the user's answer. How the lines travel is Wire.h's business.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pindle {

struct HookEvent;

// What a line after the hook's event is.
enum class ReplyKind {
    ready,    // app: the event is held; the answer follows within `seconds`
    output,   // app: print `outputJSON` for the agent
    reply,    // app: the user's reply to a finished turn; the hook prints the stop output
    close,    // app: no answer; the hook prints nothing
    printed,  // hook: it printed the answer that came on this connection
};

// The kind's "kind" value on the wire.
std::string_view wireName(ReplyKind kind);
std::optional<ReplyKind> replyKindFromWire(std::string_view name);

// One line from the app to the hook, or the hook's acknowledgement. JSON keys are the field
// names; absent optionals are left out. Made with the named constructors, which set exactly
// the fields their kind carries.
struct BridgeReply {
    ReplyKind kind = ReplyKind::close;
    std::optional<double> seconds;
    std::optional<std::string> text;
    std::optional<std::string> outputJSON;
    // How the hook shapes the stop output of a reply; the hook uses "context" when absent.
    std::optional<std::string> claudeMode;

    bool operator==(const BridgeReply&) const = default;

    static BridgeReply ready(double seconds);
    static BridgeReply output(std::string json);
    static BridgeReply reply(std::string text, std::optional<std::string> claudeMode = std::nullopt);
    static BridgeReply close();
    static BridgeReply printed();
};

nlohmann::json toJson(const BridgeReply& reply);

// Strict decoding: "kind" must be one of the kinds' names; optional keys may be missing or
// null; a present key of the wrong type fails the whole decoding. Unknown keys are ignored.
std::optional<BridgeReply> bridgeReplyFromJson(const nlohmann::json& json);
std::optional<BridgeReply> bridgeReplyFromJsonText(std::string_view text);

namespace Bridge {

// Both sides read every line with this limit: content of at most 65,535 bytes.
inline constexpr int lineLimit = 65536;
// The longest decision the hook prints, and the longest reply the app sends or the hook takes,
// in UTF-8 bytes.
inline constexpr std::size_t maxOutputBytes = 64'000;
inline constexpr std::size_t maxReplyBytes = 32'000;
// How long the app holds a hook for the user's answer, in seconds: the user's setting within
// [minimum, maximum], the fallback when there is none. The app never offers more than the
// maximum and the hook refuses a "ready" that does.
struct HoldWindow {
    double minimum;
    double fallback;
    double maximum;

    constexpr double clamp(double seconds) const {
        return seconds < minimum ? minimum : seconds > maximum ? maximum : seconds;
    }
};
// Permission requests and questions ("decisionWindow").
inline constexpr HoldWindow decisionHold{15, 60, 300};
// Stop events waiting for a typed reply ("replyWindow").
inline constexpr HoldWindow stopHold{15, 40, 120};

// The answer an event waits for while the app holds it: a decision for a permission request
// (any agent) or the question tool, a typed reply for a stop.
enum class Awaited { nothing, decision, reply };
Awaited awaited(const HookEvent& event);

// Whether the app holds the event's hook until the user answers. Never a headless run another
// agent started, and of the question tool only Claude Code's own. `claudeRepliesElsewhere` is
// asked only for a Claude Code stop: while it says true, those replies go through the agent's
// desktop app, so the stop is not held. Without it a Claude Code stop counts as held.
bool isHeld(const HookEvent& event, const std::function<bool()>& claudeRepliesElsewhere = {});

// A reply of nothing but white space and line breaks (Unicode White_Space), which is never
// sent. Text that is not UTF-8 is not blank.
bool isBlankReply(std::string_view text);

}  // namespace Bridge
}  // namespace pindle
