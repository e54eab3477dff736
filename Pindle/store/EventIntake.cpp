// Hook events turned into session records: each session's own card, the decision cards of held
// requests, finished turns with their held stop connections, and the background work that
// outlives a turn.
#include <algorithm>
#include <deque>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include <QMetaObject>
#include <QPointer>

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/Provider.h"
#include "store/TovDirector.h"
#include "settings/Settings.h"
#include "store/AgentTraits.h"
#include "store/AutoOpenLog.h"
#include "bridge/BridgeServer.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A tool input the card can read: an object of keys, nested no deeper than inputs are read
// (the hook cuts a deeper one off one level past that).
bool readableInput(const std::string& toolInput) {
    return BoundedJson::nestingWithin(toolInput, BoundedJson::inputDepth) &&
           nlohmann::json::parse(toolInput, nullptr, false).is_object();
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

// What the card that `name` takes away says happened. An interrupt is no answer, and a
// sub-agent's tool use says only that a sub-agent went on.
const std::string& withdrawalReason(const std::string& name, bool subAgentToolUse) {
    if (name == "SessionEnd") return withdrawnGone;
    if (name == "Interrupt") return withdrawnInterrupted;
    if (subAgentToolUse) return withdrawnSubAgent;
    return withdrawnAnswered;
}

}  // namespace

void EventIntake::handle(const HookEvent& event, bool held, std::optional<Date> heldUntil) {
    store_.assertMainThread();
    const Date now = store_.clock_.now();
    const std::string& name = event.event;

    if (event.agent == Agent::codex && store_.services_.codexActivity) store_.services_.codexActivity();
    if (name == "Notification" && event.notificationType == "idle_prompt") return;
    if (isOneOf(name, {"Stop", "PermissionRequest", "PreToolUse", "Notification"}))
        store_.autoOpen_.setLastInteraction(now);
    const std::string key = sessionKey(event.agent, event.sessionID);

    if (name == "UserPromptSubmit") {
        if (event.injected.value_or(false))
            store_.autoOpen_.gate().activity(key);
        else
            store_.autoOpen_.gate().typedPrompt(key);
    }
    const bool subAgentToolUse = name == "PostToolUse" && event.agentID.has_value();
    if (name == "PostToolUse" && !subAgentToolUse) store_.autoOpen_.gate().activity(key);

    if (isOneOf(name, {"PostToolUse", "Stop", "UserPromptSubmit", "SessionEnd", "Interrupt"}))
        withdrawDecisionCards(event.agent, event.sessionID, withdrawalReason(name, subAgentToolUse));

    if (subAgentToolUse) {
        if (auto at = store_.index(key)) store_.editSessions([&](auto& list) { list[*at].updated = now; });
        return;
    }

    if (Bridge::awaited(event) == Bridge::Awaited::decision) {
        // The bridge did not hold it, or another agent's run asks: the agent asks in its window.
        if (!held || event.isRun()) return;
        handleDecision(event, key, heldUntil);
        return;
    }

    if (store_.kept_.archive().hiddenRow(key)) {
        if (name != "UserPromptSubmit" && name != "Stop") return;
        store_.kept_.archive().unhide(key);
    }
    store_.tov().wake();

    if (name == "SessionEnd") {
        if (event.isRun()) {
            if (auto at = store_.index(key)) endLaunchedRun(*at);
        } else {
            const std::optional<Session> own = store_.record(key);
            if (own && own->request && store_.seam_) store_.seam_->letGo(*own->request);
            // Ended, it stays ended: remembered as removed, so that neither an older row nor the
            // agent's own records bring it back at the next start. Its next prompt brings it back.
            // Marked as ended, it is kept only while a start could bring it back (endedKept).
            ArchivedSession ended(event.agent, event.sessionID, own ? own->cwd : event.cwd, own ? own->title : "",
                                  std::string(label(SessionState::finished)), "", now, "", std::nullopt, true,
                                  own ? own->desktopProject : std::nullopt);
            ended.ended = true;
            store_.kept_.archive().hide(std::move(ended));
            store_.editSessions([&](std::vector<Session>& list) {
                std::erase_if(list, [&](const Session& s) { return s.id() == key; });
            });
            store_.callResize();
        }
        store_.archive().requestSave();
        store_.updateMascot();
        return;
    }

    std::size_t at = 0;
    if (auto found = store_.index(key)) {
        at = *found;
    } else {
        Session fresh;
        fresh.agent = event.agent;
        fresh.sessionID = event.sessionID;
        fresh.cwd = event.cwd;
        fresh.state = SessionState::idle;
        fresh.updated = now;
        fresh.since = now;
        fresh.stoppedAt = distantPast;
        store_.list().push_back(std::move(fresh));
        at = store_.list().size() - 1;
    }

    {
        Session& own = store_.list()[at];
        own.updated = now;
        // The agent speaks for itself again.
        own.askedInTerminal = false;
        own.agentProcess = event.agentProcess;
        own.restored = false;
        own.cwd = event.cwd;
        own.transcript = event.transcript;
        if (event.launcher) {
            own.launcher = event.launcher;
            own.run = event.headless.value_or(false);
            own.pid = event.pid.value_or(0);
        }
    }
    store_.titles_.refreshRecord(at);
    if (event.title && takesTitle(store_.sessions()[at], TitleSource::event))
        offerTitle(store_.list()[at], *event.title, TitleSource::event);
    if (now - store_.titles_.metadataRefresh() >= 5 || name == "Stop") store_.titles_.refreshMetadata();

    if (event.isRun()) {
        // Another agent's headless run: no gate, no verdict, no attention.
        Session& own = store_.list()[at];
        if (name == "Stop") {
            if (store_.services_.usageActivity) store_.services_.usageActivity(providerFromAgent(event.agent));
            own.message = event.message;
            endLaunchedRun(at);
        } else if (isOneOf(name, {"UserPromptSubmit", "PostToolUse", "SessionStart"})) {
            own.state = SessionState::working;
        } else if (name == "Interrupt") {
            own.state = SessionState::idle;
        }
    } else if (name == "UserPromptSubmit" || name == "PostToolUse") {
        if (name == "UserPromptSubmit") {
            if (repliesThroughHook(event.agent)) store_.kept_.userPrompt(event.sessionID);
            Session& own = store_.list()[at];
            if (own.interim) own.interim->quiet = false;
            own.late = false;
        }
        handleActivity(event, at);
    } else if (name == "Notification") {
        handleNotification(event, key, at);
    } else if (name == "Interrupt") {
        store_.list()[at].state = SessionState::idle;
        store_.list()[at].interim.reset();
    } else if (name == "Stop") {
        handleStop(event, held ? std::optional(heldUntil.value_or(now + store_.replyWindow()))
                               : std::nullopt,
                   key, at);
    }

    store_.panel_.announce();
    if (store_.upkeep_.timer()) store_.upkeep_.scheduleTick();
    store_.callResize();
    store_.archive().requestSave();
    store_.updateMascot();
}

void EventIntake::withdrawDecisionCards(Agent agent, const std::string& sessionID, const std::string& reason) {
    const auto ofSession = [&](const Session& s) {
        return s.agent == agent && s.sessionID == sessionID && s.isDecision();
    };
    if (store_.panel_.decisionRecords() == 0) return;
    bool any = false;
    for (const Session& card : store_.sessions()) {
        if (!ofSession(card)) continue;
        any = true;
        if (!card.request || !store_.seam_) continue;
        // The waiting hook reads "close" and lets the agent go on.
        store_.seam_->closeDecision(*card.request);
    }
    if (!any) return;
    for (const Session& card : store_.sessions())
        if (ofSession(card)) store_.noteWithdrawal(card.id(), reason);
    store_.editSessions([&](std::vector<Session>& list) { std::erase_if(list, ofSession); });
}

void EventIntake::handleDecision(const HookEvent& event, const std::string& key,
                                 std::optional<Date> heldUntil) {
    const Date now = store_.clock_.now();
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
    card.inputCut = event.inputTruncated.value_or(false);
    card.inputUnreadable = !card.inputCut && !readableInput(card.toolInput);
    card.request = event.requestID;
    // The bridge holds the request as long, its reading time for a long input included.
    card.deadline = heldUntil.value_or(
        now + DecisionOutput::window(store_.decisionWindow(), event.toolInput ? event.toolInput->size() : 0));
    card.title = std::string(displayName(event.agent)) +
                 (permission ? " izin istiyor" : " soru soruyor");
    card.launcher = event.launcher;
    // The request stands only as long as the agent that asks it.
    card.agentProcess = event.agentProcess;
    store_.titles_.fillLauncherProject(card);
    const std::optional<Session> own = store_.record(key);
    // The session's row waits on the same agent.
    if (own && event.agentProcess)
        store_.editSessions([&](PanelState::Records& list) {
            list[*store_.index(key)].agentProcess = event.agentProcess;
        });
    if (own) card.desktopProject = own->desktopProject;
    if (own && own->origin)
        card.origin = own->origin;
    else if (auto entry = store_.metadataEntry(key))
        card.origin = entry->origin;
    card.updated = now;
    card.stoppedAt = distantPast;

    const bool duplicate = std::any_of(store_.list().begin(), store_.list().end(), [&](const Session& s) {
        return s.agent == card.agent && s.sessionID == card.sessionID &&
               s.decisionEvent == card.decisionEvent && s.toolName == card.toolName &&
               s.toolInput == card.toolInput;
    });
    // Marks the session's current activity turn as announced; the card announces itself.
    (void)store_.autoOpen_.gate().waiting(key);
    const std::string id = card.id();
    const std::string toolName = card.toolName;
    const bool scan = !card.desktopProject;
    store_.appendSession(std::move(card));
    if (scan) {
        store_.titles_.scanProject(store_.list().size() - 1);
        store_.panel_.announce();
    }
    if (duplicate)
        store_.autoOpen_.logEvent("skip", "same pending request delivered again", event, std::nullopt,
                           "tool=" + toolName);
    else
        store_.autoOpen_.logEvent("admit", "approval/question", event, std::nullopt, "tool=" + toolName);
    if (!duplicate)
        store_.tov().attention(id, true, store_.arrival(store_.autoOpening(event.agent, event.sessionID, event.event,
                                                      "approval/question", id)));
    // A visible card brings the tick to its 1 s pace now, not at the end of a 5 s wait.
    if (store_.upkeep_.timer()) store_.upkeep_.scheduleTick();
    store_.callResize();
    store_.updateMascot();
}

// A prompt or a tool use of the main agent: the previous turn's held stop is let go and the
// session works again.
void EventIntake::handleActivity(const HookEvent& event, std::size_t at) {
    Session& own = store_.list()[at];
    if (own.request && !own.awaitingProof) {
        if (store_.seam_) store_.seam_->letGo(*own.request);
        own.deadline.reset();
    }
    const bool keepsFinished = event.injected.value_or(false) &&
                               own.state == SessionState::finished &&
                               (!own.draft.empty() || own.focused);
    if (own.awaitingProof || keepsFinished) return;
    own.state = SessionState::working;
    own.dismissed = false;
}

bool EventIntake::repeatsWaitingRequest(const HookEvent& event) const {
    if (event.notificationType != "permission_prompt" || store_.panel_.decisionRecords() == 0) return false;
    return std::any_of(store_.sessions().begin(), store_.sessions().end(), [&](const Session& s) {
        return s.agent == event.agent && s.sessionID == event.sessionID && s.isDecision() && !s.dismissed;
    });
}

void EventIntake::handleNotification(const HookEvent& event, const std::string& key,
                                      std::size_t at) {
    const std::string extra =
        event.notificationType ? "type=" + *event.notificationType : std::string();
    // Claude Code says again, a few seconds later, that it waits for a permission it asked
    // for. Its decision card already stands for that request: a second card would only push
    // the first one away from the pointer. The record keeps its state.
    if (repeatsWaitingRequest(event)) {
        store_.autoOpen_.logEvent("skip", "request already waiting as a card", event, std::nullopt, extra);
        // The session waits for the user, as the agent says; its card stands for that, so its
        // own record waits behind it as a row.
        Session& own = store_.list()[at];
        own.state = SessionState::waiting;
        own.dismissed = true;
        return;
    }
    const AutoOpenGate::Verdict verdict = store_.autoOpen_.gate().waiting(key);
    if (verdict)
        store_.autoOpen_.logEvent("skip", *verdict, event, std::nullopt, extra);
    else
        store_.autoOpen_.logEvent("admit", "waiting for you", event, std::nullopt, extra);
    if (!verdict && store_.list()[at].state != SessionState::waiting)
        store_.tov().attention(key, true, store_.arrival(store_.autoOpening(event.agent, event.sessionID, event.event,
                                                       "waiting for you", key)));
    store_.list()[at].state = SessionState::waiting;
    store_.list()[at].dismissed = false;
    if (verdict) return;
    // A waiting session opens the panel at once; the attention's arrival later finds it open.
    if (!store_.expanded())
        store_.autoOpen_.logOpen("waiting for you", event.agent, event.sessionID, event.event,
                          store_.activeScreen(), true);
    store_.panel_.announce();
    store_.setAutoFocus(key);
    store_.setExpanded(true);
}

void EventIntake::handleStop(const HookEvent& event, std::optional<Date> heldUntil,
                             const std::string& key, std::size_t at) {
    const Date now = store_.clock_.now();
    if (store_.services_.usageActivity) store_.services_.usageActivity(providerFromAgent(event.agent));
    if (store_.list()[at].request && store_.seam_) store_.seam_->letGo(*store_.list()[at].request);

    // Codex and Antigravity report no background work that could outlive a turn.
    std::vector<BackgroundJob> inFlight;
    if (event.agent == Agent::claude || event.agent == Agent::grok)
        inFlight = BackgroundWork::inFlight(event.backgroundTasks).value_or(inFlight);
    const std::vector<BackgroundJob> awaited =
        BackgroundWork::awaited(inFlight, store_.list()[at].lastJobs);
    {
        const std::vector<std::string> ids = jobIDs(inFlight);
        store_.list()[at].lastJobs = std::set<std::string>(ids.begin(), ids.end());
    }
    const bool asks = !awaited.empty() && BackgroundWork::asksUser(event.message);
    const std::string summary = backgroundSummary(event, awaited, inFlight.size() - awaited.size());
    const bool continuation = event.stopHookActive.value_or(false);
    store_.list()[at].late = false;

    if (!awaited.empty() && !asks) {
        // The agent stopped while work it waits for still runs: not a finished turn, and this
        // stop is not held for a reply.
        if (store_.seam_) store_.seam_->letGo(event.requestID);
        Session& own = store_.list()[at];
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
        if (store_.replyFocus() == key) store_.setReplyFocus(std::nullopt);
        store_.autoOpen_.logEvent("interim", "background work in flight", event, event.message,
                           summary + (continuation ? " continuation" : ""));
        return;
    }

    {
        Session& own = store_.list()[at];
        own.interim = awaited.empty() ? std::nullopt
                                      : std::optional(Session::Interim{now, awaited, true, true});
        own.state = SessionState::finished;
        own.message = event.message;
        own.request = event.requestID;
        own.deadline = heldUntil;
        own.dismissed = false;
        own.awaitingProof = false;
        own.hookPrinted = false;
        own.host = event.host.value_or("");
        own.terminal = event.terminal.value_or("");
        own.watchedSince.reset();
        own.stoppedAt = now;
        own.persistentReply = event.agent == Agent::claude && store_.services_.bridge &&
                               store_.services_.bridge->realClaude();
        own.expiredAt = heldUntil || own.persistentReply ? std::nullopt : std::optional(now);
        own.sentText.clear();
    }
    const AutoOpenGate::Verdict verdict =
        asks ? store_.autoOpen_.gate().question(key, event.message, continuation)
             : store_.autoOpen_.gate().finishedReply(key, event.message, continuation);
    const std::string extra = summary + (event.host ? " host=" + *event.host : std::string());
    if (verdict)
        store_.autoOpen_.logEvent("skip", *verdict, event, event.message, extra);
    else
        store_.autoOpen_.logEvent("admit",
                           asks ? "question while background work runs" : "finished reply",
                           event, event.message, extra);
    if (!verdict) store_.mood_.setCompletion(store_.completion() + 1);
    if (!store_.anyFocused()) store_.closeOtherReplies(key);
    store_.list()[at].replyOpen = true;

    if (repliesThroughHook(event.agent) && !store_.kept_.continuation().allows(event.sessionID)) {
        // Eight automatic continuations without a typed prompt: this turn is not held.
        if (store_.seam_) store_.seam_->letGo(event.requestID);
        store_.list()[at].deadline.reset();
        store_.list()[at].expiredAt = now;
    }

    if (verdict) return;
    store_.tov().attention(event.requestID, false,
                    store_.arrival(store_.autoOpening(event.agent, event.sessionID, "Stop", "finished reply", key)));
    // Opens the panel even when the attention never reaches its cue.
    QPointer<SessionStore> weak(&store_);
    store_.clock_.after(1.5, [weak, agent = event.agent, sessionID = event.sessionID,
                       requestID = event.requestID, collapses = store_.collapseCount()] {
        if (SessionStore* store = weak.data()) store->events_.openHeldUp(agent, sessionID, requestID, collapses);
    });
}

void EventIntake::openHeldUp(Agent agent, const std::string& sessionID,
                              const std::string& requestID, std::int64_t collapses) {
    store_.assertMainThread();
    if (store_.expanded() || store_.collapseCount() != collapses) return;
    const std::string key = sessionKey(agent, sessionID);
    const std::vector<Session> visible = store_.cards();
    const bool waiting = std::any_of(visible.begin(), visible.end(), [&](const Session& card) {
        return card.id() == key && card.request == requestID &&
               card.state == SessionState::finished;
    });
    if (!waiting) return;
    if (auto screen = store_.autoOpen_.askScreen()) store_.setActiveScreen(*screen);
    store_.autoOpen_.logOpen("finished reply (held up)", agent, sessionID, "Stop", store_.activeScreen(), true);
    store_.setAutoFocus(key);
    store_.setExpanded(true);
    store_.callResize();
    store_.updateMascot();
}

void EventIntake::decisionEnded(Agent agent, const std::string& sessionID, bool answered) {
    const auto waitingCard = [&](const Session& s) {
        return s.agent == agent && s.sessionID == sessionID && s.isDecision();
    };
    if (std::any_of(store_.sessions().begin(), store_.sessions().end(), waitingCard)) return;
    const std::optional<std::size_t> at = store_.index(sessionKey(agent, sessionID));
    if (!at) return;
    const Session& own = store_.sessions()[*at];
    if (answered) {
        // Only a record that waited behind the card goes on with the answer; any other state
        // came from an event of its own.
        if (own.state != SessionState::waiting || !own.dismissed) return;
        store_.editSessions([&](std::vector<Session>& list) {
            list[*at].state = SessionState::working;
            list[*at].dismissed = false;
        });
        return;
    }
    if (own.state == SessionState::waiting) return;
    // A row, not a new card: the panel no longer holds the request, the agent's window does.
    store_.editSessions([&](std::vector<Session>& list) {
        list[*at].state = SessionState::waiting;
        list[*at].dismissed = true;
    });
}

void EventIntake::endLaunchedRun(std::size_t index) {
    store_.assertMainThread();
    if (index >= store_.list().size()) return;
    Session& run = store_.list()[index];
    run.state = SessionState::finished;
    run.dismissed = true;
    run.replyOpen = false;
    run.request.reset();
    run.deadline.reset();
    const std::string launcher = run.launcher ? std::string(rawValue(run.launcher->agent)) : "";
    store_.log_.write("skip", "run started by another agent", run.agent, run.sessionID, "Stop",
               std::nullopt, std::nullopt, "launcher=" + launcher);
    store_.panel_.announce();
    store_.callResize();
}


std::vector<std::string> EventIntake::jobIDs(const std::vector<BackgroundJob>& jobs) {
    std::vector<std::string> ids;
    ids.reserve(jobs.size());
    for (const BackgroundJob& job : jobs) ids.push_back(job.id);
    return ids;
}

void EventIntake::takeItem(BridgeInbox::Item& item) {
    switch (item.kind) {
        case BridgeInbox::Item::Kind::received: {
            if (store_.services_.heard) store_.services_.heard(item.event);
            // The card counts down to the bridge's deadline, however long the event waited.
            std::optional<Date> heldUntil;
            if (item.heldUntil)
                heldUntil = store_.clock_.now() +
                            std::chrono::duration<double>(*item.heldUntil -
                                                          std::chrono::steady_clock::now())
                                .count();
            handle(item.event, item.heldUntil.has_value(), heldUntil);
            break;
        }
        case BridgeInbox::Item::Kind::printed: markPrinted(item.requestID); break;
        case BridgeInbox::Item::Kind::expired: endHeld(item.requestID); break;
    }
}

void EventIntake::takeFromBridge() {
    store_.assertMainThread();
    if (!store_.seam_) return;
    bool more = false;
    store_.applyBatch(
        [&] { more = store_.seam_->take([this](BridgeInbox::Item& item) { takeItem(item); }); });
    // The rest after the event loop's turn: clicks, timers and a request to quit come first.
    if (more) QMetaObject::invokeMethod(&store_, [this] { takeFromBridge(); }, Qt::QueuedConnection);
}

std::size_t EventIntake::takeWithin(std::chrono::milliseconds within) {
    store_.assertMainThread();
    if (!store_.seam_) return 0;
    const auto until = std::chrono::steady_clock::now() + within;
    std::size_t events = 0;
    const auto take = [&](BridgeInbox::Item& item) {
        events += item.kind == BridgeInbox::Item::Kind::received;
        takeItem(item);
    };
    // Slice by slice as the event loop takes them: what follows a batch (the shell's resize)
    // follows each slice once, not each event.
    for (bool more = true; more && std::chrono::steady_clock::now() < until;)
        store_.applyBatch([&] { more = store_.seam_->take(take); });
    return events;
}

std::size_t EventIntake::takeTypedSessions(std::chrono::milliseconds within) {
    store_.assertMainThread();
    if (!store_.seam_) return 0;
    const auto until = std::chrono::steady_clock::now() + within;
    std::deque<BridgeInbox::Item> left = store_.seam_->takeAll();
    std::size_t applied = 0;
    store_.applyBatch([&] {
        for (BridgeInbox::Item& item : left) {
            if (std::chrono::steady_clock::now() >= until) break;
            const HookEvent& event = item.event;
            if (item.kind != BridgeInbox::Item::Kind::received || event.event != "UserPromptSubmit" ||
                event.injected.value_or(false) || store_.contains(sessionKey(event.agent, event.sessionID)))
                continue;
            takeItem(item);
            ++applied;
        }
    });
    return applied;
}

void EventIntake::markPrinted(const std::string& requestID) {
    store_.assertMainThread();
    std::vector<Session>& records = store_.list();
    auto held = std::find_if(records.begin(), records.end(),
                             [&](const Session& s) { return s.request == requestID; });
    if (held == records.end()) return;
    held->hookPrinted = true;
    store_.panel_.announce();
}

void EventIntake::endHeld(const std::string& requestID) {
    store_.assertMainThread();
    std::vector<Session>& records = store_.list();
    auto held = std::find_if(records.begin(), records.end(),
                             [&](const Session& s) { return s.request == requestID; });
    if (held == records.end()) return;
    if (held->isDecision()) {
        const Agent agent = held->agent;
        const std::string sessionID = held->sessionID;
        // The bridge's hold ends at the card's deadline; a hook that went away long before it
        // went with its agent.
        constexpr double handOver = 5;
        const Date now = store_.clock_.now();
        const bool windowPassed = held->expiredAt || (held->deadline && now >= *held->deadline - handOver);
        store_.noteWithdrawal(held->id(), windowPassed ? withdrawnExpired : withdrawnGone);
        records.erase(held);
        // Whatever the session's row says now, the agent asks in its own window: the transcript
        // tells how the request was answered there (declined, no event comes).
        if (auto at = store_.index(sessionKey(agent, sessionID))) records[*at].askedInTerminal = true;
        // Unanswered, the agent goes on asking in its own window.
        if (windowPassed) decisionEnded(agent, sessionID, false);
        store_.panel_.announce();
        store_.callResize();
        store_.updateMascot();
        return;
    }
    const Date now = store_.clock_.now();
    held->expiredAt = held->deadline ? std::min(*held->deadline, now) : now;
    held->deadline.reset();
    store_.panel_.announce();
}

}  // namespace pindle
