#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "RivirOzid/DecisionOutput.h"

namespace pindle {

class BridgeServer;

// The store's side of the hook connections the bridge holds: answering a decision, continuing
// a finished turn with a reply, or ending a held request without an answer. Each call takes
// the bridge's lock for itself alone.
class HeldHooks {
public:
    virtual ~HeldHooks() = default;
    // "output" with the JSON, or "close" when there is none. True only when the request was
    // still held, its deadline had not passed and the line was written.
    virtual bool decide(const std::string& request, const std::optional<std::string>& output) = 0;
    // "reply" with the text and Claude Code's reply mode; true as for decide().
    virtual bool reply(const std::string& request, const std::string& text,
                       const std::string& claudeMode) = 0;
    // Ends a held request without an answer ("close" while its deadline has not passed).
    virtual void withdraw(const std::string& request) = 0;
    // Claude Code's replies go through its desktop app rather than its stop hook.
    virtual bool realClaude() const = 0;
};

// The real bridge's held connections.
class BridgeHeldHooks final : public HeldHooks {
public:
    explicit BridgeHeldHooks(BridgeServer& bridge) : bridge_(bridge) {}
    bool decide(const std::string& request, const std::optional<std::string>& output) override;
    bool reply(const std::string& request, const std::string& text,
               const std::string& claudeMode) override;
    void withdraw(const std::string& request) override;
    bool realClaude() const override;

private:
    BridgeServer& bridge_;
};

// The builders of the agents' decision documents; replaceable so that a failing build can be
// shown to end in "close".
struct DecisionBuilders {
    std::function<std::string(bool allow)> permission = DecisionOutput::permission;
    std::function<std::optional<std::string>(std::string_view input,
                                             const DecisionOutput::Selections& selections)>
        answers = DecisionOutput::answers;
};

}  // namespace pindle
