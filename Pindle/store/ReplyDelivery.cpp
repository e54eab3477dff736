// Sending a reply typed at a finished turn: through the held stop hook, the agent's desktop app,
// or the clipboard, and what follows each.
#include <filesystem>
#include <system_error>

#include <QPointer>

#include "RivirOzid/BridgeProtocol.h"
#include "store/ReplySender.h"
#include "store/TovDirector.h"
#include "platform/Pasteboard.h"
#include "settings/Settings.h"
#include "store/AgentTraits.h"
#include "store/AutoOpenLog.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

constexpr std::string_view tooLongNotice = "Yanıt en fazla 32 KB olabilir.";
constexpr std::string_view copiedNotice = "Kopyalandı, uygulamada yapıştır";
// The 8 is only wording; the limit itself is applied by the continuation counter's allows(), and
// the two must agree.
constexpr std::string_view limitNotice =
    "8 ardışık yanıta ulaşıldı. Kopyalandı; sohbette yapıştırınca sayaç sıfırlanır.";

// The transcript's size now, where the delivery proof starts reading; 0 when unknown.
std::uint64_t transcriptSize(const std::string& path) {
    // With an error code a missing transcript gives a size of 0 instead of throwing.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

// Tries the roads in order: the desktop app, the held stop hook, the clipboard. The first two put
// the card in the sending state; the clipboard leaves its state and draft alone.
void CardActions::sendReply(const std::string& text, const std::string& id) {
    store_.assertMainThread();
    if (store_.isDemo()) return;
    const std::optional<std::size_t> at = store_.index(id);
    if (!at || store_.list()[*at].isDecision()) return;
    if (Bridge::isBlankReply(text)) return;
    // Counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice. The draft
    // is left as it was.
    if (text.size() > replyLimit) {
        store_.setNotice(std::string(tooLongNotice));
        return;
    }
    store_.autoOpen_.gate().typedPrompt(id);
    // Measured before any road sends the text, so what the reply adds to the transcript lies after
    // the baseline.
    store_.editSessions([&](std::vector<Session>& list) {
        list[*at].baseline = transcriptSize(list[*at].transcript);
        list[*at].acted = true;
    });
    // A copy, because the edits below clear the deadline in the list while the later calls still
    // need the card as it was.
    const Session card = store_.list()[*at];
    const Date now = store_.clock_.now();

    // A deadline equal to `now` has already passed; a card without one is not held.
    const bool stopHeld = card.deadline && *card.deadline > now;
    bool realRoad = false;
    switch (card.agent) {
        case Agent::claude:
            // Claude may take the app road even while its stop is held, if realClaude() says so;
            // Codex only once it is not. The other two agents never take it.
            realRoad = (store_.seam_ && store_.seam_->heldHooks().realClaude()) || !stopHeld;
            break;
        case Agent::codex:
            realRoad = !stopHeld;
            break;
        case Agent::grok:
        case Agent::antigravity:
            break;
    }

    // Typing into the agent's desktop app needs that app: where it is not installed the reply
    // takes the roads that work without it instead of failing there.
    if (realRoad && store_.services_.realSender && store_.services_.realSender->reaches(card.agent) &&
        store_.services_.accessibilityTrusted()) {
        // Uses the copy, before the edit below removes the deadline from the record.
        closeHeldConnection(card);
        store_.editSessions([&](std::vector<Session>& list) {
            Session& sending = list[*at];
            sending.sentText = text;
            sending.draft.clear();
            sending.focused = false;
            sending.replyOpen = false;
            sending.deadline.reset();
            sending.state = SessionState::sending;
        });
        store_.tov().gesture("thumbsUp");
        startSendAnimation();
        store_.callResize();
        QPointer<SessionStore> weak(&store_);
        // The outcome may arrive after the store is gone or the list has changed, so the callback
        // holds a weak pointer and the id, not a reference or a position.
        store_.services_.realSender->send(text, store_.list()[*at], false, [weak, text, id](SendOutcome outcome) {
            if (SessionStore* store = weak.data()) store->actions().finishRealSend(id, text, outcome);
        });
        return;
    }

    // The stop hook's road.
    const bool counted = repliesThroughHook(card.agent);
    // Checked before the hook is tried: past the limit the text goes to the clipboard, with the
    // notice that explains why.
    if (counted && !store_.kept_.continuation().allows(card.sessionID)) {
        pasteReply(card, text, true);
        return;
    }
    if (!card.request || !stopHeld) {
        pasteReply(card, text, false);
        return;
    }
    const std::string mode = store_.settings_.text(SettingKey::claudeReplyMode).toStdString();
    // Nothing on the card has been marked as sent yet, so a refused reply can still fall back to
    // the clipboard.
    if (!store_.seam_ || !store_.seam_->heldHooks().reply(*card.request, text, mode)) {
        pasteReply(card, text, false);
        return;
    }
    store_.tov().gesture("thumbsUp");
    startSendAnimation();
    // Counted only once the hook took the reply; a pasted or app-sent one leaves the count alone.
    if (counted) store_.kept_.sent(card.sessionID);
    // Found again by id, since the position from the start may no longer hold after the calls
    // above.
    if (auto again = store_.index(id)) {
        store_.editSessions([&](std::vector<Session>& list) {
            Session& sent = list[*again];
            sent.sentText = text;
            sent.draft.clear();
            sent.focused = false;
            sent.replyOpen = false;
            // Unlike the app road, which reports through finishRealSend, this one leaves the card
            // waiting for proof of delivery.
            sent.awaitingProof = true;
            sent.hookPrinted = false;
            sent.state = SessionState::sending;
            sent.updated = store_.clock_.now();
            sent.deadline.reset();
        });
    }
    store_.callResize();
}

void CardActions::pasteReply(const Session& card, const std::string& text, bool limitReached) {
    // Filled before the app opens, so the text is ready to paste when the user gets there.
    pasteboard().setText(text);
    openAgentApp(card);
    store_.setNotice(std::string(limitReached ? limitNotice : copiedNotice));
    store_.callResize();
}

void CardActions::startSendAnimation() {
    QPointer<SessionStore> weak(&store_);
    store_.clock_.after(0.18, [weak] {
        SessionStore* store = weak.data();
        if (!store) return;
        store->collapse();
        // Raised by one for each send, so that two sends in a row still show as two changes.
        store->setGulpTick(store->gulpTick() + 1);
    });
}

void CardActions::finishRealSend(const std::string& id, const std::string& text,
                                  const SendOutcome& outcome) {
    store_.assertMainThread();
    const std::optional<std::size_t> at = store_.index(id);
    // A record that left the list during the send ends it here, with nothing shown or saved.
    if (!at) return;
    const Date now = store_.clock_.now();
    if (outcome.kind == SendOutcome::Kind::delivered) {
        store_.editSessions([&](std::vector<Session>& list) {
            list[*at].state = SessionState::delivered;
            list[*at].updated = now;
        });
        store_.tov().gesture("celebrate");
        QPointer<SessionStore> weak(&store_);
        // The card stays visible as delivered for 1.2 seconds before it is retired.
        store_.clock_.after(1.2, [weak, id] {
            if (SessionStore* store = weak.data()) store->actions().retireDelivered(id);
        });
    } else if (outcome.kind == SendOutcome::Kind::failed) {
        // Undoes the sending state: the text returns to the draft and the reply field opens again,
        // so nothing typed is lost. The clipboard gets a copy as well.
        store_.editSessions([&](std::vector<Session>& list) {
            Session& card = list[*at];
            card.state = SessionState::finished;
            card.expiredAt = now;
            card.draft = text;
            card.sentText.clear();
            card.replyOpen = true;
        });
        pasteboard().setText(text);
        store_.setNotice(outcome.text);
        openPanelFor(store_.list()[*at], "reply not delivered");
    }
    store_.callResize();
    store_.updateMascot();
    store_.archive().save();
}

void CardActions::retireDelivered(const std::string& id) {
    store_.assertMainThread();
    const std::optional<std::size_t> at = store_.index(id);
    // In the 1.2 seconds the session may have moved on; a card no longer in the delivered state
    // must keep its new one.
    if (!at || store_.list()[*at].state != SessionState::delivered) return;
    store_.editSessions([&](std::vector<Session>& list) {
        list[*at].state = SessionState::working;
        list[*at].dismissed = true;
    });
    // The panel closes only when this was the last visible card.
    if (store_.cards().empty()) store_.setExpanded(false);
    store_.callResize();
    store_.updateMascot();
}

}  // namespace pindle
