#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/Provider.h"
#include "store/PanelCommands.h"
#include "store/Session.h"

namespace pindle {

class Opener;
class Pasteboard;
class SessionStore;
struct SendOutcome;

// What the user does with its store's cards: answers decisions, sends replies, closes, swipes
// away and clears cards, types, and jumps to the agent's own app; the app's panels ask it as
// their PanelCommands. Main thread, like its store.
class CardActions final : public PanelCommands {
public:
    explicit CardActions(SessionStore& store) : store_(store) {}
    CardActions(const CardActions&) = delete;
    CardActions& operator=(const CardActions&) = delete;

    // Answers a decision card; "fallback" hands the request back to the agent's own window.
    void decide(const std::string& id, DecisionAction action) override;
    // A tap on an option of a question card; `question` keys the card's selections.
    void toggleOption(const std::string& id, const std::string& question,
                      std::optional<bool> multiSelect,
                      const std::vector<AgentQuestion::Option>& options, const std::string& label) override;
    // Appends one line to decisions.jsonl; nothing while the store keeps no archive.
    void logDecision(const std::string& request, Agent agent, DecisionAction action);
    // After a compact decision: aim at the next decision card, or close the panel 0.7 s later.
    void advanceAfterDecision(const std::string& id);
    void closeAfterDecision(const std::string& id);
    // Gets the typed reply to the agent: through its held stop hook, its desktop app, or the
    // clipboard with a notice.
    void sendReply(const std::string& text, const std::string& id) override;
    // A delivered reply's card leaves the list once its send has shown.
    void retireDelivered(const std::string& id);
    void close(const std::string& id) override;
    void dismiss(const std::string& id) override;
    void clear(const std::string& id, bool animated) override;
    void clearAll() override;
    bool canClear(const Session& session) const;
    void updateMascot() override;
    double decisionWindow() const override;
    double replyWindow() const override;
    // Brings the agent's own app forward on the session, then collapses the panel.
    void openAgentApp(const Session& session) override;
    // The provider's usage page in the browser, then the panel closes (nothing happens for a
    // provider without one).
    void openUsagePage(Provider provider) override;
    void openReply(const std::string& id) override;
    void setDraft(const std::string& text, const std::string& id) override;
    void setFocus(bool flag, const std::string& id) override;
    // A reply larger than this many UTF-8 bytes is refused.
    static constexpr std::size_t replyLimit = Bridge::maxReplyBytes;

private:
    // The system's own unless the store's services bring one.
    Pasteboard& pasteboard();
    Opener& opener();
    void closeHeldConnection(const Session& card);
    void wipe(bool atOnce);
    void openPanelFor(const Session& card, std::string_view reason);
    void startSendAnimation();
    void finishRealSend(const std::string& id, const std::string& text, const SendOutcome& outcome);
    void pasteReply(const Session& card, const std::string& text, bool limitReached);

    SessionStore& store_;
};

}  // namespace pindle
