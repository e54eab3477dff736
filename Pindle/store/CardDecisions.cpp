// Answering decision cards: the user's choice goes to the held hook, the card leaves, the
// decision is logged, and a compact automatic panel moves on or closes.
#include <algorithm>
#include <stdexcept>

#include <QPointer>

#include "RivirOzid/Places.h"
#include "store/TovDirector.h"
#include "store/AutoOpenLog.h"
#include "store/DecisionLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

constexpr std::string_view expiredNotice = "İstek sona erdi; uygulamada cevapla.";

std::string_view gestureFor(DecisionAction action) {
    if (action == DecisionAction::deny) return "shrug";
    if (action == DecisionAction::fallback) return "pointAtYou";
    return "thumbsUp";
}

}  // namespace

void CardActions::decide(const std::string& id, DecisionAction action) {
    store_.assertMainThread();
    const std::optional<Session> card = store_.record(id);
    if (!card || !card->isDecision() || !card->request) return;
    // Nobody is left to take the answer: the card goes as the next tick would take it.
    if (store_.upkeep_.withdrawIfAgentGone(*card)) return;
    // A request the hook had to cut, or one that is no object of keys, was never shown whole:
    // whatever asks, the panel allows or answers nothing the user could not see. Denying it or
    // handing it back stays possible.
    if (!card->showable() && (action == DecisionAction::allow || action == DecisionAction::answers)) return;

    // What the agent will actually receive: a permission answer that cannot be built is sent
    // as "close", so the log and the mascot say "fallback" for it.
    DecisionAction sent = action;
    std::optional<std::string> output;
    if (action == DecisionAction::fallback) {
        // No output: the hook ends quietly and the agent asks in its own window.
    } else if (card->decisionEvent == "PermissionRequest" &&
               (action == DecisionAction::allow || action == DecisionAction::deny)) {
        try {
            output = store_.services_.decisionBuilders.permission(action == DecisionAction::allow);
        } catch (const std::exception&) {
            sent = DecisionAction::fallback;
        }
    } else if (card->decisionEvent == "PreToolUse" && action == DecisionAction::answers) {
        try {
            output = store_.services_.decisionBuilders.answers(card->toolInput, card->selections);
        } catch (const std::exception&) {
            return;
        }
        if (!output) return;
    } else {
        return;
    }

    const bool compact = store_.panel_.compactOn(id);
    if (compact) store_.panel_.anchor(id);

    const bool reached = store_.seam_ && store_.seam_->heldHooks().decide(*card->request, output);
    auto removeCard = [this, &id] {
        if (auto at = store_.index(id))
            store_.editSessions([at](std::vector<Session>& list) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
            });
    };
    if (reached) {
        logDecision(*card->request, card->agent, sent);
        store_.tov().gesture(gestureFor(sent));
        removeCard();
        if (action != DecisionAction::fallback)
            if (auto own = store_.index(card->key()))
                store_.editSessions([&](std::vector<Session>& list) { list[*own].acted = true; });
        store_.events_.decisionEnded(card->agent, card->sessionID, sent != DecisionAction::fallback);
        store_.callResize();
        store_.updateMascot();
        store_.log_.write("decided", actionWord(sent), std::nullopt, "", "", std::nullopt, std::nullopt,
                   "id=" + id + " compact=" + (compact ? "true" : "false"));
    } else {
        removeCard();
        store_.events_.decisionEnded(card->agent, card->sessionID, false);
        store_.setNotice(std::string(expiredNotice));
        store_.callResize();
    }
    if (compact) advanceAfterDecision(id);
}

void CardActions::advanceAfterDecision(const std::string& id) {
    store_.assertMainThread();
    for (const Session& session : store_.list()) {
        if (session.isDecision()) {
            store_.panel_.assignAutoFocus(session.id());
            return;
        }
    }
    QPointer<SessionStore> weak(&store_);
    store_.clock_.after(0.7, [weak, id] {
        if (SessionStore* store = weak.data()) store->actions().closeAfterDecision(id);
    });
}

void CardActions::closeAfterDecision(const std::string& id) {
    store_.assertMainThread();
    if (!store_.panel_.compactOn(id)) return;
    // A request that came meanwhile is what the panel shows next: the closing would hide it,
    // and the mascot, still playing the answer's gesture, may not announce it.
    for (const Session* card : store_.cardRecords())
        if (card->isDecision()) {
            store_.panel_.assignAutoFocus(card->id());
            store_.setPointerVisited(false);
            store_.callResize();
            return;
        }
    store_.log_.write("close", "decided", std::nullopt, "", "", std::nullopt, std::nullopt,
               "anchor=" + id);
    store_.collapse();
}

void CardActions::toggleOption(const std::string& id, const std::string& question,
                                std::optional<bool> multiSelect,
                                const std::vector<AgentQuestion::Option>& options,
                                const std::string& label) {
    store_.assertMainThread();
    const std::optional<std::size_t> at = store_.index(id);
    if (!at) return;
    const bool offered = std::any_of(options.begin(), options.end(), [&label](const auto& option) {
        return option.label == label;
    });
    if (!offered) return;
    store_.editSessions([&](std::vector<Session>& list) {
        // The key stays even when the list becomes empty.
        std::vector<std::string>& chosen = list[*at].selections[question];
        if (multiSelect.value_or(false)) {
            if (std::find(chosen.begin(), chosen.end(), label) != chosen.end())
                std::erase(chosen, label);
            else
                chosen.push_back(label);
        } else {
            chosen = {label};
        }
    });
}

void CardActions::logDecision(const std::string& request, Agent agent, DecisionAction action) {
    store_.assertMainThread();
    // A store that keeps nothing on disk (not started, or the onboarding's demo) keeps no log.
    if (!store_.archiveURL()) return;
    const std::optional<std::filesystem::path> file =
        store_.services_.decisions ? store_.services_.decisions : Places::decisionsFile();
    if (!file) return;
    const std::optional<std::string> line =
        DecisionLog::line(request, agent, actionWord(action), store_.clock_.now());
    if (!line) return;
    DecisionLog::append(*file, *line);
}

}  // namespace pindle
