#pragma once
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/Provider.h"
#include "store/Session.h"

namespace pindle {

// What the panel's views ask of whoever runs the sessions they show, besides writing the
// model's own view state: what the user does with cards, the mascot's update after a change
// the view made, and the hold windows the cards' rings count down. The session store's card
// actions serve the app's panels; the onboarding demo serves its miniature with its own.
class PanelCommands {
public:
    virtual ~PanelCommands() = default;

    virtual void decide(const std::string& id, DecisionAction action) = 0;
    virtual void toggleOption(const std::string& id, const std::string& question,
                              std::optional<bool> multiSelect,
                              const std::vector<AgentQuestion::Option>& options,
                              const std::string& label) = 0;
    virtual void sendReply(const std::string& text, const std::string& id) = 0;
    virtual void close(const std::string& id) = 0;
    virtual void dismiss(const std::string& id) = 0;
    virtual void clear(const std::string& id, bool animated) = 0;
    virtual void clearAll() = 0;
    virtual void openAgentApp(const Session& session) = 0;
    virtual void openUsagePage(Provider provider) = 0;
    virtual void openReply(const std::string& id) = 0;
    virtual void setDraft(const std::string& text, const std::string& id) = 0;
    virtual void setFocus(bool flag, const std::string& id) = 0;
    // The mascot follows the model (its mood, the panel, the reading flag, the focus).
    virtual void updateMascot() = 0;
    // The seconds the bridge holds a decision and a reply.
    virtual double decisionWindow() const = 0;
    virtual double replyWindow() const = 0;
};

}  // namespace pindle
