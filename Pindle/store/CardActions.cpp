// What the user does with a card: close, swipe away or clear it, open its reply box, type, and
// jump to the agent's own app on that session.
#include <algorithm>
#include <set>

#include <QPointer>
#include <QString>

#include "RivirOzid/DesktopLink.h"
#include "RivirOzid/SessionMetadata.h"
#include "store/TovDirector.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

#include "limits/ProviderTable.h"

namespace pindle {

namespace {

// The Claude desktop app, opened when a session has no link of its own.
constexpr std::string_view claudeApp = "com.anthropic.claudefordesktop";
// Rows start one stagger apart and each lasts the full duration: with three rows they start at 0,
// 0.08 and 0.16, so the last one ends at 0.16 + 0.35 = 0.51.
constexpr double clearStagger = 0.08;
constexpr double clearDuration = 0.35;
constexpr double sparkleTime = 0.4;

// The archive record that marks a card as hidden. The desktop project goes in only when
// `withProject` is set, as close() does; both clearing paths leave it empty.
ArchivedSession hiddenEntry(const Session& card, bool withProject) {
    return ArchivedSession(card.agent, card.sessionID, card.cwd, card.title, std::string(label(card.state)), "",
                           card.updated, "", std::nullopt, true,
                           withProject ? card.desktopProject : std::nullopt);
}

}  // namespace

// Made on first use and kept in the store's services, so later calls return the same object and
// one supplied beforehand is never replaced.
Pasteboard& CardActions::pasteboard() {
    if (!store_.services_.pasteboard) store_.services_.pasteboard = systemPasteboard();
    return *store_.services_.pasteboard;
}

Opener& CardActions::opener() {
    if (!store_.services_.opener) store_.services_.opener = systemOpener();
    return *store_.services_.opener;
}

// Does nothing for a card without a request or a store without a seam. It reads only the card
// passed in, so the callers' own copy will do.
void CardActions::closeHeldConnection(const Session& card) {
    if (card.request && store_.seam_) store_.seam_->heldHooks().withdraw(*card.request);
}

// Plays at priority 1, and only on an expanded panel whose current reaction is at 1 or below, so a
// reaction at 2 or more is not interrupted.
void CardActions::wipe(bool atOnce) {
    if (store_.tov().expanded() && store_.tov().priority() <= 1) store_.tov().play(1, TovReaction::wipe(atOnce));
}

void CardActions::openPanelFor(const Session& card, std::string_view reason) {
    const std::uint32_t screen = store_.autoOpen_.askScreen().value_or(store_.activeScreen());
    store_.setActiveScreen(screen);
    // Logged before the panel is marked expanded: the test tells a real opening from a call on a
    // panel that is already open, which logs nothing.
    if (!store_.expanded()) store_.autoOpen_.logOpen(reason, card.agent, card.sessionID, "", screen, false);
    store_.setExpanded(true);
    store_.callResize();
    store_.updateMascot();
}

void CardActions::close(const std::string& id) {
    store_.assertMainThread();
    const std::optional<Session> card = store_.record(id);
    if (!card) return;
    if (card->isDecision()) {
        decide(id, DecisionAction::fallback);
        return;
    }
    // An unsent draft keeps the card. The test comes before the first side effect, so a refused
    // close leaves archive, connection and list as they were.
    if (!card->draft.empty()) return;
    wipe(false);
    closeHeldConnection(*card);
    store_.kept_.archive().hide(hiddenEntry(*card, true));
    if (store_.replyFocus() == id) store_.setReplyFocus(std::nullopt);
    // The position is looked up only now, right before the erase, because an index is good only
    // while the list stays unchanged.
    if (auto at = store_.index(id))
        store_.editSessions([at](std::vector<Session>& list) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
        });
    store_.archive().save();
    store_.callResize();
    store_.updateMascot();
}

// Unlike close(), this keeps the record in the list and writes nothing to the archive: the card is
// only flagged as dismissed and loses its deadline. openReply() can bring it back by resetting the
// flag.
void CardActions::dismiss(const std::string& id) {
    store_.assertMainThread();
    if (store_.isDemo()) return;
    const std::optional<Session> card = store_.record(id);
    if (!card) return;
    if (card->isDecision()) {
        decide(id, DecisionAction::fallback);
        return;
    }
    closeHeldConnection(*card);
    store_.tov().gesture("wave");
    if (auto at = store_.index(id))
        store_.editSessions([at](std::vector<Session>& list) {
            list[*at].deadline.reset();
            list[*at].dismissed = true;
        });
    // Asked after the edit, so the card just dismissed is already flagged when the store works out
    // which cards remain.
    if (store_.cards().empty()) store_.setExpanded(false);
    store_.callResize();
}

bool CardActions::canClear(const Session& session) const { return store_.canClear(session); }

void CardActions::updateMascot() { store_.updateMascot(); }

double CardActions::decisionWindow() const { return store_.decisionWindow(); }

double CardActions::replyWindow() const { return store_.replyWindow(); }

void CardActions::clear(const std::string& id, bool animated) {
    store_.assertMainThread();
    const std::optional<Session> card = store_.record(id);
    if (!card || !canClear(*card)) return;
    if (animated) wipe(false);
    store_.kept_.archive().hide(hiddenEntry(*card, false));
    closeHeldConnection(*card);
    store_.editSessions([&id](std::vector<Session>& list) {
        // Removes every record with this id, where close() erases a single position.
        std::erase_if(list, [&id](const Session& session) { return session.id() == id; });
    });
    store_.archive().save();
    store_.callResize();
    if (animated) {
        store_.mood_.setSparkle(true);
        // The timer may fire after the store is gone; the guarded pointer is then null and the
        // callback does nothing.
        QPointer<SessionStore> weak(&store_);
        store_.clock_.after(sparkleTime, [weak] {
            if (SessionStore* store = weak.data()) store->mood_.setSparkle(false);
        });
    }
}

void CardActions::clearAll() {
    store_.assertMainThread();
    // canClear()'s rule over the whole list at once: a session with a decision card still waits.
    std::set<std::string> asking;
    // Collected by key(), not id(): a decision card and the session it belongs to share the key,
    // so a waiting question also keeps its session's own row from being cleared.
    for (const Session& session : store_.sessions())
        if (session.isDecision()) asking.insert(session.key());
    // The first record of each id, in list order.
    std::vector<const Session*> cleared;
    std::set<std::string> ids;
    // The insert stands last in the condition, so an id enters the set only when its row passed
    // the other tests. A second row with the same id fails the insert and is not archived twice.
    for (const Session& session : store_.sessions())
        if (clearableState(session.state) && !session.isDecision() && !asking.contains(session.key()) &&
            ids.insert(session.id()).second)
            cleared.push_back(&session);
    wipe(true);
    // One change of the list and one save, whatever the number of rows: a save per row copied the
    // whole list each time, and the copies piled up while the main thread went on.
    store_.applyBatch([&] {
        // `cleared` points into the store's own list, so everything read through it must come
        // before the erase below. The ids are copied out for the signals, which go out while the
        // rows are still listed.
        std::vector<QString> leaving;
        for (const Session* card : cleared) {
            store_.kept_.archive().hide(hiddenEntry(*card, false));
            closeHeldConnection(*card);
            leaving.push_back(QString::fromStdString(card->id()));
        }
        // One after another: each removal's animation starts a little after the previous one.
        for (std::size_t i = 0; i < leaving.size(); ++i)
            emit store_.cardLeaving(leaving[i], static_cast<double>(i) * clearStagger, clearDuration);
        // With nothing to clear, the list is not edited and the archive not saved, but the notice
        // is still emptied.
        if (!ids.empty())
            store_.editSessions([&ids](std::vector<Session>& list) {
                std::erase_if(list, [&ids](const Session& session) { return ids.contains(session.id()); });
            });
        store_.setNotice({});
    });
    if (!ids.empty()) store_.archive().save();
    store_.callResize();
}

void CardActions::openReply(const std::string& id) {
    store_.assertMainThread();
    const std::optional<Session> card = store_.record(id);
    if (!card || card->isDecision() || card->run) return;
    store_.closeOtherReplies(id);
    const Date now = store_.clock_.now();
    if (auto at = store_.index(id))
        store_.editSessions([&](std::vector<Session>& list) {
            Session& opened = list[*at];
            opened.replyOpen = true;
            opened.dismissed = false;
            // A card that had expired counts its expiry from now on; one that never expired stays
            // without a time.
            if (opened.expiredAt) opened.expiredAt = now;
        });
    store_.setReplyFocus(id);
    store_.setLastInteraction(now);
    openPanelFor(*card, "reply box opened");
    store_.callResize();
}

void CardActions::setDraft(const std::string& text, const std::string& id) {
    store_.assertMainThread();
    const std::optional<std::size_t> at = store_.index(id);
    if (!at) return;
    // The text stored here is what close() checks, so a card with a non-empty draft cannot be
    // closed.
    store_.editSessions([&](std::vector<Session>& list) { list[*at].draft = text; });
    store_.setLastInteraction(store_.clock_.now());
    store_.tov().typing(true);
}

void CardActions::setFocus(bool flag, const std::string& id) {
    store_.assertMainThread();
    const std::optional<std::size_t> at = store_.index(id);
    if (!at) return;
    store_.editSessions([&](std::vector<Session>& list) { list[*at].focused = flag; });
    store_.tov().setFocused(flag);
    store_.setLastInteraction(store_.clock_.now());
    if (flag)
        store_.tov().typing(false);
    else
        store_.updateMascot();
}

void CardActions::openAgentApp(const Session& session) {
    store_.assertMainThread();
    if (store_.isDemo()) return;

    // A run another agent started opens the agent that started it.
    if (session.launcher && (session.run || session.agent == Agent::grok)) {
        const AgentLauncher& launcher = *session.launcher;
        // There is no session to jump to when the launcher is grok or gave no session id, so the
        // panel just collapses.
        if (launcher.agent == Agent::grok || !launcher.sessionID) {
            store_.collapse();
            return;
        }
        std::optional<Session> target;
        for (const Session& candidate : store_.list()) {
            if (candidate.agent == launcher.agent && candidate.sessionID == *launcher.sessionID &&
                !candidate.isDecision()) {
                target = candidate;
                break;
            }
        }
        // The launching session may no longer be listed. A minimal idle record stands in for it,
        // with the launcher's agent and session id and the started run's folder.
        if (!target) {
            target = Session{};
            target->agent = launcher.agent;
            target->sessionID = *launcher.sessionID;
            target->cwd = session.cwd;
            target->state = SessionState::idle;
            target->updated = store_.clock_.now();
            target->stoppedAt = distantPast;
        }
        // Without a launcher the call below cannot enter this branch again, so the recursion ends
        // after one step and reaches the switch.
        target->launcher.reset();
        target->run = false;
        // The claude case needs a desktop id to open the session itself, so a missing one is taken
        // from the stored metadata when there is an entry.
        if (!target->desktopID)
            if (auto entry = store_.metadataEntry(target->id())) target->desktopID = entry->desktopID;
        openAgentApp(*target);
        return;
    }

    // Whatever the agent, and even if nothing could be opened, control reaches the collapse after
    // the switch.
    switch (session.agent) {
        case Agent::codex:
            opener().openURL(DesktopLink::codexThread(session.sessionID));
            break;
        case Agent::claude:
            if (session.desktopID && TitleResolver::isDesktopID(*session.desktopID))
                opener().openURL(DesktopLink::claudeSession(*session.desktopID));
            else if (auto app = opener().application(std::string(claudeApp)))
                opener().openApplication(*app);
            break;
        case Agent::grok:
            break;
        case Agent::antigravity:
            // A transcript path containing this folder opens no app. An empty path does not
            // contain it, so such a session opens the app if it is found.
            if (session.transcript.find("/antigravity-cli/") == std::string::npos) {
                if (auto app = opener().application("com.google.antigravity"))
                    opener().openApplication(*app);
            }
            break;
    }
    store_.collapse();
}

void CardActions::openUsagePage(Provider provider) {
    // The collapse is passed as a callback, leaving it to the provider table whether the panel
    // closes.
    ProviderTable::openUsagePage(provider, opener(), [this] { store_.collapse(); });
}

}  // namespace pindle
