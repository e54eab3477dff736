/*
 * Decides whether an event may open the panel by remembering strings made of session key, tag and
 * turn count. typedPrompt and activity advance those counts, which gives later events a fresh
 * string. waiting, finishedReply and question record the event under the current string, then
 * answer with nothing to admit it or with a reason to skip it.
 */
#include "store/AutoOpenGate.h"

namespace pindle {

namespace {
constexpr const char* continuationReason = "Stop hook continuation (stop_hook_active)";
}

std::int64_t AutoOpenGate::turn(const std::map<std::string, std::int64_t>& turns,
                                const std::string& key) {
    auto it = turns.find(key);
    return it == turns.end() ? 0 : it->second;
}

// Session "k" at activity turn 3 gives "k#a3"; with no activity counted yet it gives "k#a0".
std::string AutoOpenGate::announceKey(const std::string& key,
                                      const std::map<std::string, std::int64_t>& turns,
                                      std::string_view tag) {
    return key + std::string(tag) + std::to_string(turn(turns, key));
}

std::string AutoOpenGate::activityKey(const std::string& key) const {
    return announceKey(key, activityTurn, "#a");
}

std::string AutoOpenGate::typedKey(const std::string& key) const {
    return announceKey(key, replyTurn, "#r");
}

std::string AutoOpenGate::turnKey(const std::string& key) const {
    return typed.count(key) ? typedKey(key) : activityKey(key);
}

// Advances both counts. From the first call on, activity alone no longer starts a new turn for
// finishedReply and question.
void AutoOpenGate::typedPrompt(const std::string& key) {
    typed.insert(key);
    ++replyTurn[key];
    activity(key);
}

void AutoOpenGate::activity(const std::string& key) { ++activityTurn[key]; }

AutoOpenGate::Verdict AutoOpenGate::waiting(const std::string& key) {
    if (marks.insert(activityKey(key)).second) return std::nullopt;
    return "activity turn already announced";
}

AutoOpenGate::Verdict AutoOpenGate::finishedReply(const std::string& key,
                                                  const std::string& message,
                                                  bool continuation) {
    // Marked whatever the verdict below, so a later waiting in this activity turn is refused.
    marks.insert(activityKey(key));
    const std::string turnKey = this->turnKey(key);
    auto seen = stops.find(turnKey);
    const bool announced = seen != stops.end() && !seen->second.empty();
    if (continuation && announced) {
        seen->second.insert(message);
        return continuationReason;
    }
    // A typed turn announces one reply whatever its text; in a session without typing, a different
    // message is still admitted.
    if (typed.count(key) && announced)
        return "reply turn " + std::to_string(turn(replyTurn, key)) + " already announced";
    if (stops[turnKey].insert(message).second) return std::nullopt;
    return "same message again";
}

AutoOpenGate::Verdict AutoOpenGate::question(const std::string& key, const std::string& message,
                                             bool continuation) {
    marks.insert(activityKey(key));
    const std::string turnKey = this->turnKey(key);
    auto seen = asked.find(turnKey);
    if (continuation && seen != asked.end() && !seen->second.empty()) {
        seen->second.insert(message);
        return continuationReason;
    }
    // Unlike a reply, a different question is admitted even in a typed turn already announced.
    if (asked[turnKey].insert(message).second) return std::nullopt;
    return "same question again";
}

}  // namespace pindle
