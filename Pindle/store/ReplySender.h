#pragma once
#include <functional>
#include <string>

#include "store/Session.h"

namespace pindle {

// How a send ended.
struct SendOutcome {
    enum class Kind {
        delivered,  // pasted, sent and found in the session's transcript
        rehearsed,  // a dry run pasted, saw the text in the box and emptied it again
        failed,     // `text` says why, for the notice
    };
    Kind kind = Kind::failed;
    std::string text;

    static SendOutcome delivered() { return {Kind::delivered, {}}; }
    static SendOutcome rehearsed() { return {Kind::rehearsed, {}}; }
    static SendOutcome failed(std::string why) { return {Kind::failed, std::move(why)}; }
    bool operator==(const SendOutcome&) const = default;
};

// Types a reply into the Claude or Codex desktop app as the user's own message. The app owns
// one and the store sends through it; `done` runs once, on the main thread, never inside send().
class RealMessageSender {
public:
    virtual ~RealMessageSender() = default;
    virtual bool busy() const = 0;
    // Whether the agent's desktop app is installed here to take a reply at all. Safe on any
    // thread; the bridge asks it for every Claude Code stop.
    virtual bool reaches(Agent agent) const = 0;
    // `session` is the card the reply answers; its agent, ids and transcript are read.
    virtual void send(std::string text, Session session, bool dryRun,
                      std::function<void(SendOutcome)> done) = 0;
};

}  // namespace pindle
