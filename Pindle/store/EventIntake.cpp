// Hook events turned into session records: each session's own card, the decision cards of held
// requests, finished turns with their held stop connections, and the background work that
// outlives a turn.
#include <algorithm>
#include <initializer_list>

#include <QPointer>

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/Provider.h"
#include "store/TovDirector.h"
#include "settings/Settings.h"
#include "store/AgentTraits.h"
#include "store/AutoOpenLog.h"
#include "store/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "background=<awaited>" (or "unknown" without a task list), the awaited jobs' types, the
// passive jobs and the session's crons.
std::string backgroundSummary(const HookEvent& event, const std::vector<BackgroundJob>& awaited,
                              std::size_t passive) {
    std::string text = event.backgroundTasks
                           ? "background=" + std::to_string(awaited.size())
                           : std::string("background=unknown");
    if (!awaited.empty()) text += " " + BackgroundWork::counts(awaited);
    if (passive >= 1) text += " passive=" + std::to_string(passive);
    if (event.sessionCrons && *event.sessionCrons >= 1)
        text += " crons=" + std::to_string(*event.sessionCrons);
    return text;
}

}  // namespace

void SessionStore::handle(const HookEvent& event, bool held) {
    assertMainThread();
    const Date now = clock_.now();
    const std::string& name = event.event;

    if (event.agent == Agent::codex && services_.codexActivity) services_.codexActivity();
    if (name == "Notification" && event.notificationType == "idle_prompt") return;
    if (isOneOf(name, {"Stop", "PermissionRequest", "PreToolUse", "Notification"}))
        autoOpen_.setLastInteraction(now);
    const std::string key = sessionKey(event.agent, event.sessionID);

    if (name == "UserPromptSubmit") {
        if (event.injected.value_or(false))
            autoOpen_.gate().activity(key);
        else
            autoOpen_.gate().typedPrompt(key);
    }
    const bool subAgentToolUse = name == "PostToolUse" && event.agentID.has_value();
    if (name == "PostToolUse" && !subAgentToolUse) autoOpen_.gate().activity(key);

    if (isOneOf(name, {"PostToolUse", "Stop", "UserPromptSubmit", "SessionEnd", "Interrupt"}))
        withdrawDecisionCards(event.agent, event.sessionID);

    if (subAgentToolUse) {
        if (auto at = index(key)) editSessions([&](auto& list) { list[*at].updated = now; });
        return;
    }

    if (Bridge::awaited(event) == Bridge::Awaited::decision) {
        // The bridge did not hold it, or another agent's run asks: the agent asks in its window.
        if (!held || event.isRun()) return;
        handleDecision(event, key);
        return;
    }

    if (kept_.archive().hiddenRow(key)) {
        if (name != "UserPromptSubmit" && name != "Stop") return;
        kept_.archive().unhide(key);
    }
    tov().wake();

    if (name == "SessionEnd") {
        if (event.isRun()) {
            if (auto at = index(key)) endLaunchedRun(*at);
        } else {
            if (auto own = record(key); own && own->request && seam_)
                seam_->letGo(*own->request);
            editSessions([&](std::vector<Session>& list) {
                std::erase_if(list, [&](const Session& s) { return s.id() == key; });
            });
            callResize();
        }
        requestSave();
        updateMascot();
        return;
    }

    std::size_t at = 0;
    if (auto found = index(key)) {
        at = *found;
    } else {
        Session fresh;
        fresh.agent = event.agent;
        fresh.sessionID = event.sessionID;
        fresh.cwd = event.cwd;
        fresh.state = SessionState::idle;
        fresh.updated = now;
        fresh.stoppedAt = distantPast;
        list().push_back(std::move(fresh));
        at = list().size() - 1;
    }

    {
        Session& own = list()[at];
        own.updated = now;
        own.cwd = event.cwd;
        own.transcript = event.transcript;
        if (event.launcher) {
            own.launcher = event.launcher;
            own.run = event.headless.value_or(false);
            own.pid = event.pid.value_or(0);
        }
    }
    titles_.refreshRecord(at);
    if (Session& own = list()[at]; own.title.empty() && event.title) own.title = *event.title;
    if (now - titles_.metadataRefresh() >= 5 || name == "Stop") titles_.refreshMetadata();

    if (event.isRun()) {
        // Another agent's headless run: no gate, no verdict, no attention.
        Session& own = list()[at];
        if (name == "Stop") {
            if (services_.usageActivity) services_.usageActivity(providerFromAgent(event.agent));
            own.message = event.message;
            endLaunchedRun(at);
        } else if (isOneOf(name, {"UserPromptSubmit", "PostToolUse", "SessionStart"})) {
            own.state = SessionState::working;
        } else if (name == "Interrupt") {
            own.state = SessionState::idle;
        }
    } else if (name == "UserPromptSubmit" || name == "PostToolUse") {
        if (name == "UserPromptSubmit") {
            if (repliesThroughHook(event.agent)) kept_.userPrompt(event.sessionID);
            Session& own = list()[at];
            if (own.interim) own.interim->quiet = false;
            own.late = false;
        }
        handleActivity(event, at);
    } else if (name == "Notification") {
        handleNotification(event, key, at);
    } else if (name == "Interrupt") {
        list()[at].state = SessionState::idle;
        list()[at].interim.reset();
    } else if (name == "Stop") {
        handleStop(event, held, key, at);
    }

    panel_.announce();
    if (upkeep_.timer()) upkeep_.scheduleTick();
    callResize();
    requestSave();
    updateMascot();
}

void SessionStore::withdrawDecisionCards(Agent agent, const std::string& sessionID) {
    const auto ofSession = [&](const Session& s) {
        return s.agent == agent && s.sessionID == sessionID && s.isDecision();
    };
    if (panel_.decisionRecords() == 0) return;
    bool any = false;
    for (const Session& card : sessions()) {
        if (!ofSession(card)) continue;
        any = true;
        if (!card.request || !seam_) continue;
        // The waiting hook reads "close" and lets the agent go on.
        seam_->closeDecision(*card.request);
    }
    if (any) editSessions([&](std::vector<Session>& list) { std::erase_if(list, ofSession); });
}

void SessionStore::handleDecision(const HookEvent& event, const std::string& key) {
    const Date now = clock_.now();
    const bool permission = event.event == "PermissionRequest";
    Session card;
    card.agent = event.agent;
    card.sessionID = event.sessionID;
    card.cwd = event.cwd;
    card.transcript = event.transcript;
    card.state = SessionState::waiting;
    card.kind = Session::Kind::decision;
    card.decisionEvent = event.event;
    card.toolName = event.toolName.value_or("Araç");
    card.toolInput = event.toolInput.value_or("{}");
    card.request = event.requestID;
    card.deadline = now + decisionWindow();
    card.title = std::string(displayName(event.agent)) +
                 (permission ? " izin istiyor" : " soru soruyor");
    card.launcher = event.launcher;
    titles_.fillLauncherProject(card);
    const std::optional<Session> own = record(key);
    if (own) card.desktopProject = own->desktopProject;
    if (own && own->origin)
        card.origin = own->origin;
    else if (auto entry = metadataEntry(key))
        card.origin = entry->origin;
    card.updated = now;
    card.stoppedAt = distantPast;

    const bool duplicate = std::any_of(list().begin(), list().end(), [&](const Session& s) {
        return s.agent == card.agent && s.sessionID == card.sessionID &&
               s.decisionEvent == card.decisionEvent && s.toolName == card.toolName &&
               s.toolInput == card.toolInput;
    });
    // Marks the session's current activity turn as announced; the card announces itself.
    (void)autoOpen_.gate().waiting(key);
    const std::string id = card.id();
    const std::string toolName = card.toolName;
    const bool scan = !card.desktopProject;
    appendSession(std::move(card));
    if (scan) {
        titles_.scanProject(list().size() - 1);
        panel_.announce();
    }
    if (duplicate)
        autoOpen_.logEvent("skip", "same pending request delivered again", event, std::nullopt,
                           "tool=" + toolName);
    else
        autoOpen_.logEvent("admit", "approval/question", event, std::nullopt, "tool=" + toolName);
    if (!duplicate)
        tov().attention(id, true, arrival(autoOpening(event.agent, event.sessionID, event.event,
                                                      "approval/question", id)));
    callResize();
    updateMascot();
}

// A prompt or a tool use of the main agent: the previous turn's held stop is let go and the
// session works again.
void SessionStore::handleActivity(const HookEvent& event, std::size_t at) {
    Session& own = list()[at];
    if (own.request && !own.awaitingProof) {
        if (seam_) seam_->letGo(*own.request);
        own.deadline.reset();
    }
    const bool keepsFinished = event.injected.value_or(false) &&
                               own.state == SessionState::finished &&
                               (!own.draft.empty() || own.focused);
    if (own.awaitingProof || keepsFinished) return;
    own.state = SessionState::working;
    own.dismissed = false;
}

void SessionStore::handleNotification(const HookEvent& event, const std::string& key,
                                      std::size_t at) {
    const AutoOpenGate::Verdict verdict = autoOpen_.gate().waiting(key);
    const std::string extra =
        event.notificationType ? "type=" + *event.notificationType : std::string();
    if (verdict)
        autoOpen_.logEvent("skip", *verdict, event, std::nullopt, extra);
    else
        autoOpen_.logEvent("admit", "waiting for you", event, std::nullopt, extra);
    if (!verdict && list()[at].state != SessionState::waiting)
        tov().attention(key, true, arrival(autoOpening(event.agent, event.sessionID, event.event,
                                                       "waiting for you", key)));
    list()[at].state = SessionState::waiting;
    list()[at].dismissed = false;
    if (verdict) return;
    // A waiting session opens the panel at once; the attention's arrival later finds it open.
    if (!expanded())
        autoOpen_.logOpen("waiting for you", event.agent, event.sessionID, event.event,
                          activeScreen(), true);
    panel_.announce();
    setAutoFocus(key);
    setExpanded(true);
}

void SessionStore::handleStop(const HookEvent& event, bool held, const std::string& key,
                              std::size_t at) {
    const Date now = clock_.now();
    if (services_.usageActivity) services_.usageActivity(providerFromAgent(event.agent));
    if (list()[at].request && seam_) seam_->letGo(*list()[at].request);

    // Codex and Antigravity report no background work that could outlive a turn.
    std::vector<BackgroundJob> inFlight;
    if (event.agent == Agent::claude || event.agent == Agent::grok)
        inFlight = BackgroundWork::inFlight(event.backgroundTasks).value_or(inFlight);
    const std::vector<BackgroundJob> awaited =
        BackgroundWork::awaited(inFlight, list()[at].lastJobs);
    {
        const std::vector<std::string> ids = jobIDs(inFlight);
        list()[at].lastJobs = std::set<std::string>(ids.begin(), ids.end());
    }
    const bool asks = !awaited.empty() && BackgroundWork::asksUser(event.message);
    const std::string summary = backgroundSummary(event, awaited, inFlight.size() - awaited.size());
    const bool continuation = event.stopHookActive.value_or(false);
    list()[at].late = false;

    if (!awaited.empty() && !asks) {
        // The agent stopped while work it waits for still runs: not a finished turn, and this
        // stop is not held for a reply.
        if (seam_) seam_->letGo(event.requestID);
        Session& own = list()[at];
        own.state = SessionState::working;
        own.message = event.message;
        own.interim = Session::Interim{now, awaited, true, false};
        own.request.reset();
        own.deadline.reset();
        own.expiredAt.reset();
        own.sentText.clear();
        own.awaitingProof = false;
        own.hookPrinted = false;
        own.persistentReply = false;
        if (own.draft.empty() && !own.focused) own.replyOpen = false;
        if (replyFocus() == key) setReplyFocus(std::nullopt);
        autoOpen_.logEvent("interim", "background work in flight", event, event.message,
                           summary + (continuation ? " continuation" : ""));
        return;
    }

    {
        Session& own = list()[at];
        own.interim = awaited.empty() ? std::nullopt
                                      : std::optional(Session::Interim{now, awaited, true, true});
        own.state = SessionState::finished;
        own.message = event.message;
        own.request = event.requestID;
        own.deadline = held ? std::optional(now + replyWindow()) : std::nullopt;
        own.dismissed = false;
        own.awaitingProof = false;
        own.hookPrinted = false;
        own.host = event.host.value_or("");
        own.terminal = event.terminal.value_or("");
        own.watchedSince.reset();
        own.stoppedAt = now;
        own.persistentReply = event.agent == Agent::claude && services_.bridge &&
                               services_.bridge->realClaude();
        own.expiredAt = held || own.persistentReply ? std::nullopt : std::optional(now);
        own.sentText.clear();
    }
    const AutoOpenGate::Verdict verdict =
        asks ? autoOpen_.gate().question(key, event.message, continuation)
             : autoOpen_.gate().finishedReply(key, event.message, continuation);
    const std::string extra = summary + (event.host ? " host=" + *event.host : std::string());
    if (verdict)
        autoOpen_.logEvent("skip", *verdict, event, event.message, extra);
    else
        autoOpen_.logEvent("admit",
                           asks ? "question while background work runs" : "finished reply",
                           event, event.message, extra);
    if (!verdict) setCompletion(completion() + 1);
    if (!anyFocused()) closeOtherReplies(key);
    list()[at].replyOpen = true;

    if (repliesThroughHook(event.agent) && !kept_.continuation().allows(event.sessionID)) {
        // Eight automatic continuations without a typed prompt: this turn is not held.
        if (seam_) seam_->letGo(event.requestID);
        list()[at].deadline.reset();
        list()[at].expiredAt = now;
    }

    if (verdict) return;
    tov().attention(event.requestID, false,
                    arrival(autoOpening(event.agent, event.sessionID, "Stop", "finished reply", key)));
    // Opens the panel even when the attention never reaches its cue.
    QPointer<SessionStore> weak(this);
    clock_.after(1.5, [weak, agent = event.agent, sessionID = event.sessionID,
                       requestID = event.requestID, collapses = collapseCount()] {
        if (SessionStore* store = weak.data()) store->openHeldUp(agent, sessionID, requestID, collapses);
    });
}

void SessionStore::openHeldUp(Agent agent, const std::string& sessionID,
                              const std::string& requestID, std::int64_t collapses) {
    assertMainThread();
    if (expanded() || collapseCount() != collapses) return;
    const std::string key = sessionKey(agent, sessionID);
    const std::vector<Session> visible = cards();
    const bool waiting = std::any_of(visible.begin(), visible.end(), [&](const Session& card) {
        return card.id() == key && card.request == requestID &&
               card.state == SessionState::finished;
    });
    if (!waiting) return;
    if (auto screen = autoOpen_.askScreen()) setActiveScreen(*screen);
    autoOpen_.logOpen("finished reply (held up)", agent, sessionID, "Stop", activeScreen(), true);
    setAutoFocus(key);
    setExpanded(true);
    callResize();
    updateMascot();
}

void SessionStore::endLaunchedRun(std::size_t index) {
    assertMainThread();
    if (index >= list().size()) return;
    Session& run = list()[index];
    run.state = SessionState::finished;
    run.dismissed = true;
    run.replyOpen = false;
    run.request.reset();
    run.deadline.reset();
    const std::string launcher = run.launcher ? std::string(rawValue(run.launcher->agent)) : "";
    log_.write("skip", "run started by another agent", run.agent, run.sessionID, "Stop",
               std::nullopt, std::nullopt, "launcher=" + launcher);
    panel_.announce();
    callResize();
}

}  // namespace pindle
