#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pindle {

// The store's count of turns per session, which lets one turn of a session open the panel by
// itself once and the same message or question never twice. Keys are session keys. Nothing is
// ever removed while the app runs.
struct AutoOpenGate {
    // A skip reason, or nothing when the event is admitted.
    using Verdict = std::optional<std::string>;

    std::map<std::string, std::int64_t> replyTurn;
    std::map<std::string, std::int64_t> activityTurn;
    std::set<std::string> typed;
    std::map<std::string, std::set<std::string>> stops;
    std::set<std::string> marks;
    std::map<std::string, std::set<std::string>> asked;

    bool operator==(const AutoOpenGate&) const = default;

    // A prompt the user typed, or a reply sent from the notch.
    void typedPrompt(const std::string& key);
    // An injected prompt or a tool use of the main agent.
    void activity(const std::string& key);
    // A "waiting for you" notification; also marks the turn of a held decision.
    Verdict waiting(const std::string& key);
    Verdict finishedReply(const std::string& key, const std::string& message, bool continuation);
    // A finished turn that asks while background work still runs.
    Verdict question(const std::string& key, const std::string& message, bool continuation);

    // The key, `tag` ("#a" or "#r") and the key's turn in `turns` (0 when missing).
    static std::string announceKey(const std::string& key,
                                   const std::map<std::string, std::int64_t>& turns,
                                   std::string_view tag);
    std::string activityKey(const std::string& key) const;
    std::string typedKey(const std::string& key) const;
    // The typed-turn key once the user has typed in the session, else the activity-turn key.
    std::string turnKey(const std::string& key) const;
    static std::int64_t turn(const std::map<std::string, std::int64_t>& turns,
                             const std::string& key);
};

}  // namespace pindle
