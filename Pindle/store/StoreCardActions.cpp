// What the user does with a card: close, swipe away or clear it, open its reply box, type, and
// jump to the agent's own app on that session.
#include <algorithm>

#include <QPointer>
#include <QString>

#include "RivirOzid/DesktopLink.h"
#include "RivirOzid/SessionMetadata.h"
#include "store/TovDirector.h"
#include "platform/Opener.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

#include "limits/ProviderTable.h"

namespace pindle {

namespace {

// In clearAll() the cards get delays of 0, 0.08, 0.16 and so on; as one removal lasts 0.35,
// neighbouring animations overlap.
constexpr double clearStagger = 0.08;
constexpr double clearDuration = 0.35;
constexpr double sparkleTime = 0.4;

// The states canClear() refuses: the agent is still at work, waits for the user, or a reply is on
// its way to it.
bool keepsCard(SessionState state) {
    return state == SessionState::working || state == SessionState::waiting ||
           state == SessionState::sending;
}

// Message and transcript stay empty, so a row hidden while waiting never counts as asking when the
// list is read back. The card's own update time is kept because restore() compares it: a saved row
// no newer than this one stays removed.
ArchivedSession hiddenEntry(const Session& card, bool withProject) {
    return ArchivedSession(card.agent, card.sessionID, card.cwd, card.title, std::string(label(card.state)), "",
                           card.updated, "", std::nullopt, true,
                           withProject ? card.desktopProject : std::nullopt);
}

}  // namespace

// Works from the caller's copy of the card, so it does not matter whether the record is still in
// the list. Without a request or a bridge there is nothing to withdraw.
void SessionStore::closeHeldConnection(const Session& card) {
    if (card.request && seam_) seam_->heldHooks().withdraw(*card.request);
}

// Plays at priority 1 and gives way to whatever runs at a higher one.
void SessionStore::wipe(bool atOnce) {
    if (tov().expanded() && tov().priority() <= 1) tov().play(1, TovReaction::wipe(atOnce));
}

void SessionStore::openPanelFor(const Session& card, std::string_view reason) {
    const std::uint32_t screen = autoOpen_.askScreen().value_or(activeScreen());
    setActiveScreen(screen);
    // Logged before the panel's state changes, as only a closed panel counts as an opening.
    if (!expanded()) autoOpen_.logOpen(reason, card.agent, card.sessionID, "", screen, false);
    setExpanded(true);
    callResize();
    updateMascot();
}

void SessionStore::close(const std::string& id) {
    assertMainThread();
    const std::optional<Session> card = record(id);
    if (!card) return;
    // A request card is not removed here: decide() gets the fallback, and the steps below are for
    // a session's own record.
    if (card->isDecision()) {
        decide(id, DecisionAction::fallback);
        return;
    }
    // A typed but unsent reply keeps the card, since removing the record would lose the text.
    if (!card->draft.empty()) return;
    wipe(false);
    closeHeldConnection(*card);
    // Hidden before the save below, so that the file already remembers the removal and a restart
    // does not bring the row back.
    kept_.archive().hide(hiddenEntry(*card, true));
    if (replyFocus() == id) setReplyFocus(std::nullopt);
    if (auto at = index(id))
        editSessions([at](std::vector<Session>& list) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
        });
    save();
    callResize();
    updateMascot();
}

// Unlike close(), this keeps the record in the list and hides nothing in the archive: the card is
// only marked as dismissed.
void SessionStore::dismiss(const std::string& id) {
    assertMainThread();
    if (isDemo()) return;
    const std::optional<Session> card = record(id);
    if (!card) return;
    if (card->isDecision()) {
        decide(id, DecisionAction::fallback);
        return;
    }
    closeHeldConnection(*card);
    tov().gesture("wave");
    if (auto at = index(id))
        editSessions([at](std::vector<Session>& list) {
            list[*at].deadline.reset();
            list[*at].dismissed = true;
        });
    // Checked after the edit, so that the card just dismissed is already marked.
    if (cards().empty()) setExpanded(false);
    callResize();
}

// A session's own record stays while a request of the same agent and session stands beside it. A
// listed request also matches itself here, so it can't be cleared either.
bool SessionStore::canClear(const Session& session) const {
    assertMainThread();
    if (keepsCard(session.state)) return false;
    return std::none_of(sessions().begin(), sessions().end(), [&session](const Session& other) {
        return other.isDecision() && other.agent == session.agent &&
               other.sessionID == session.sessionID;
    });
}

void SessionStore::clear(const std::string& id, bool animated) {
    assertMainThread();
    const std::optional<Session> card = record(id);
    if (!card || !canClear(*card)) return;
    if (animated) wipe(false);
    kept_.archive().hide(hiddenEntry(*card, false));
    closeHeldConnection(*card);
    editSessions([&id](std::vector<Session>& list) {
        std::erase_if(list, [&id](const Session& session) { return session.id() == id; });
    });
    save();
    callResize();
    if (animated) {
        setSparkle(true);
        QPointer<SessionStore> weak(this);
        // The timer may fire after the store is gone, hence the weak pointer.
        clock_.after(sparkleTime, [weak] {
            if (SessionStore* store = weak.data()) store->setSparkle(false);
        });
    }
}

void SessionStore::clearAll() {
    assertMainThread();
    // The ids are collected first because clear() edits the list, which would upset a loop over
    // it.
    std::vector<std::string> ids;
    for (const Session& session : list())
        if (canClear(session)) ids.push_back(session.id());
    wipe(true);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // One after another: each removal's animation starts a little after the previous one.
        emit cardLeaving(QString::fromStdString(ids[i]), static_cast<double>(i) * clearStagger,
                         clearDuration);
        // Not animated, as the one wipe above stands for them all; clear() checks canClear() again
        // for each id.
        clear(ids[i], false);
    }
    setNotice({});
    callResize();
}

void SessionStore::openReply(const std::string& id) {
    assertMainThread();
    const std::optional<Session> card = record(id);
    if (!card || card->isDecision() || card->run) return;
    closeOtherReplies(id);
    const Date now = clock_.now();
    if (auto at = index(id))
        editSessions([&](std::vector<Session>& list) {
            Session& opened = list[*at];
            opened.replyOpen = true;
            opened.dismissed = false;
            // A card that had expired counts its expiry from now on; one that had not stays
            // without.
            if (opened.expiredAt) opened.expiredAt = now;
        });
    setReplyFocus(id);
    setLastInteraction(now);
    openPanelFor(*card, "reply box opened");
    callResize();
}

// A draft that isn't empty blocks close() and makes the archive rank the session as one the user
// replied to; clearing the text lifts the block.
void SessionStore::setDraft(const std::string& text, const std::string& id) {
    assertMainThread();
    const std::optional<std::size_t> at = index(id);
    if (!at) return;
    editSessions([&](std::vector<Session>& list) { list[*at].draft = text; });
    setLastInteraction(clock_.now());
    tov().typing(true);
}

void SessionStore::setFocus(bool flag, const std::string& id) {
    assertMainThread();
    const std::optional<std::size_t> at = index(id);
    if (!at) return;
    editSessions([&](std::vector<Session>& list) { list[*at].focused = flag; });
    tov().setFocused(flag);
    setLastInteraction(clock_.now());
    if (flag)
        tov().typing(false);
    else
        updateMascot();
}

void SessionStore::openAgentApp(const Session& session) {
    assertMainThread();
    if (isDemo()) return;

    // A run another agent started opens the agent that started it.
    if (session.launcher && (session.run || session.agent == Agent::grok)) {
        const AgentLauncher& launcher = *session.launcher;
        if (launcher.agent == Agent::grok || !launcher.sessionID) {
            collapse();
            return;
        }
        std::optional<Session> target;
        for (const Session& candidate : list()) {
            if (candidate.agent == launcher.agent && candidate.sessionID == *launcher.sessionID &&
                !candidate.isDecision()) {
                target = candidate;
                break;
            }
        }
        // The launching session is not in the list: a temporary record carries just enough to open
        // it, with the run's folder, and is never added.
        if (!target) {
            target = Session{};
            target->agent = launcher.agent;
            target->sessionID = *launcher.sessionID;
            target->cwd = session.cwd;
            target->state = SessionState::idle;
            target->updated = clock_.now();
            target->stoppedAt = distantPast;
        }
        // Without a launcher the nested call goes straight to the switch, so it nests one level at
        // most, even if the launching session was itself launched.
        target->launcher.reset();
        target->run = false;
        // The Claude link below needs this id; without it only the app opens, not the session.
        if (!target->desktopID)
            if (auto entry = metadataEntry(target->id())) target->desktopID = entry->desktopID;
        openAgentApp(*target);
        return;
    }

    switch (session.agent) {
        case Agent::codex:
            opener().openURL(DesktopLink::codexThread(session.sessionID));
            break;
        case Agent::claude:
            if (session.desktopID && TitleResolver::isDesktopID(*session.desktopID))
                opener().openURL(DesktopLink::claudeSession(*session.desktopID));
            else
                opener().openApplication("/Applications/Claude.app");
            break;
        case Agent::grok:
            break;
        case Agent::antigravity:
            // A session whose transcript lies under this folder opens no app, and the panel just
            // closes. An empty path does not match, so the app is tried.
            if (session.transcript.find("/antigravity-cli/") == std::string::npos) {
                if (auto app = opener().application("com.google.antigravity"))
                    opener().openApplication(*app);
            }
            break;
    }
    collapse();
}

void SessionStore::openUsagePage(Provider provider) {
    ProviderTable::openUsagePage(provider, opener(), [this] { collapse(); });
}

}  // namespace pindle
