#pragma once
#include <functional>
#include <string>

#include "store/Clock.h"
#include "store/Session.h"

namespace pindle {

// How a send ended.
struct SendOutcome {
    enum class Kind {
        delivered,       // pasted, sent and found in the session's transcript
        dryRunFinished,  // only for a dry run
        failed,          // `text` says why, for the notice
    };
    Kind kind = Kind::failed;
    std::string text;

    static SendOutcome delivered() { return {Kind::delivered, {}}; }
    static SendOutcome dryRunFinished() { return {Kind::dryRunFinished, {}}; }
    static SendOutcome failed(std::string why) { return {Kind::failed, std::move(why)}; }
    bool operator==(const SendOutcome&) const = default;
};

// Types a reply into the Claude or Codex desktop app as the user's own message. The store owns
// one and sends through it; `done` runs once, on the main thread, never inside send().
class RealMessageSender {
public:
    virtual ~RealMessageSender() = default;
    virtual bool busy() const = 0;
    // `session` is a copy of the card with `baseline` set to the transcript's size at sending.
    virtual void send(std::string text, Session session, bool dryRun,
                      std::function<void(SendOutcome)> done) = 0;
};

// Linux gives no way to drive another app's message box, so every send takes the Part's
// no-accessibility road: it fails with the text that says the reply is on the clipboard.
class UnavailableRealMessageSender final : public RealMessageSender {
public:
    static constexpr const char* noAccess = "Erişilebilirlik izni yok; panoda";

    explicit UnavailableRealMessageSender(Clock& clock) : clock_(clock) {}
    bool busy() const override { return false; }
    void send(std::string text, Session session, bool dryRun,
              std::function<void(SendOutcome)> done) override;

private:
    Clock& clock_;
};

}  // namespace pindle
