/*
 * Turns the facts about one agent into a short Turkish line with a tone and an offered fix. The
 * functions keep no state: the caller gathers the facts and passes in the current time. status()
 * is a chain of early returns in which the first match wins, so blocking problems stand before
 * good news and the order of the checks is part of the behaviour. login() chooses by the kind of
 * login state, with separate wording for Grok.
 */
#include "onboarding/SetupLine.h"

#include <cmath>

#include <QDateTime>
#include <QLocale>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppName.h"

namespace pindle::SetupLines {

namespace {

using State = HookSetup::State;

const AgentNeed& needOf(Agent agent) { return AgentNeed::of(providerFromAgent(agent)); }

QDateTime localTime(Date date) {
    // Rounds to the nearest millisecond instead of cutting off: 12.3456 seconds become 12346.
    return QDateTime::fromMSecsSinceEpoch(std::llround(date.unixSeconds() * 1000.0));
}

}  // namespace

std::string when(Date heard, Date now) {
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    const QDateTime at = localTime(heard);
    // Compares calendar days, not elapsed time: an event at 23:50 seen at 00:10 already shows its
    // day and month.
    if (at.date() == localTime(now).date())
        return turkish.toString(at.time(), QLocale::ShortFormat).toStdString();
    return (QString::number(at.date().day()) + " " +
            turkish.monthName(at.date().month(), QLocale::ShortFormat))
        .toStdString();
}

SetupLine status(Agent agent, const Facts& facts, Date now) {
    // An empty optional equals no state, so hooks that were never read skip every `current` branch
    // and end at the last lines.
    const bool current = facts.hooks == State::current;
    const bool codex = agent == Agent::codex;
    if (facts.hooks == State::unreadable)
        return {"Ayar dosyası okunamıyor.", SetupTone::problem, SetupAction::none};
    // Events still arrive through the program in place; the fix stands above the rows.
    if (current && facts.unsafeWay)
        return {facts.lastHeard ? "Haber geliyor, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda."
                                : "Bağlı, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda.",
                SetupTone::problem, SetupAction::none};
    // Only a failed probe stops here. While the link is unknown or being checked, the line goes on
    // to what was heard, so a refresh does not hide it.
    if (current && facts.link.kind == LinkState::Kind::failed)
        return {"Bağlı, ama haber " + AppName::named(AppName::Case::dative) + " ulaşmıyor.", SetupTone::problem, SetupAction::none};
    if (current && codex && facts.codexWaiting > 0)
        return {"Onayını bekliyor. Düğmeye bas, terminalde " + AppName::named(AppName::Case::genitive) + " hook’larını onayla.",
                SetupTone::attention, SetupAction::approveCodex};
    // A Codex event from before the unanswered approval query says nothing about now.
    if (current && facts.lastHeard &&
        !(codex && facts.codexUnread && !(*facts.lastHeard > facts.unreadSince)))
        // Not "Çalışıyor": beside the agent's name that reads as its session still working.
        return {"Haber geliyor; sonuncusu " + when(*facts.lastHeard, now) + ".", SetupTone::ok,
                SetupAction::retest};
    // Reached when Codex has no event later than the silence. With the silence starting at 100, an
    // event at 90 ends here, while one at 110 has already returned the good line above.
    if (current && codex && facts.codexUnread)
        return {"Bağlı; Codex onayı okunamadı. Haber gelmezse düğmeyle terminalde onayla.",
                SetupTone::waiting, SetupAction::approveCodex};
    if (current)
        return {"Bağlı, ilk haber bekleniyor. " + needOf(agent).tryIt, SetupTone::waiting,
                SetupAction::tryIt};
    const bool stale = facts.hooks && needsRefresh(*facts.hooks);
    // A failed installation explains more than the general text, so its message replaces it; the
    // offered fix is the same.
    if (stale && facts.failure) return {*facts.failure, SetupTone::attention, SetupAction::connect};
    if (stale) return {"Bağlantı eski ya da eksik.", SetupTone::attention, SetupAction::connect};
    // The same failure weighs more here: with no hooks in place nothing can arrive, so the tone is
    // a problem and not just attention.
    if ((!facts.hooks || facts.hooks == State::none) && facts.failure)
        return {*facts.failure, SetupTone::problem, SetupAction::connect};
    return {"Bağlı değil.", SetupTone::attention, SetupAction::connect};
}

SetupLine login(Agent agent, const std::optional<LoginState>& state) {
    using Kind = LoginState::Kind;
    const AgentNeed& need = needOf(agent);
    // A missing state counts as unknown. The branches for `failed` and `ok` can therefore read
    // `state` without checking it, since those kinds only come from a state that is present.
    const Kind kind = state ? state->kind : Kind::unknown;
    // Grok has its own text for these two kinds, without mentioning limits; its other kinds fall
    // through to the shared switch.
    if (agent == Agent::grok && kind == Kind::ok)
        return {"Giriş açık.", SetupTone::ok, SetupAction::none};
    if (agent == Agent::grok && kind == Kind::signedOut)
        return {"Giriş gerek: " + need.login, SetupTone::attention, SetupAction::login};
    switch (kind) {
        case Kind::unknown:
            return {"Limit girişi denenmedi.", SetupTone::neutral, SetupAction::none};
        case Kind::checking:
            return {"Limit girişi bakılıyor…", SetupTone::neutral, SetupAction::none};
        case Kind::failed:
            return {"Limit girişi okunamadı: " + state->text.value_or(""), SetupTone::neutral,
                    SetupAction::none};
        case Kind::signedOut:
            return {"Limitler için giriş gerek: " + need.login, SetupTone::attention,
                    SetupAction::login};
        case Kind::noTool:
            return {"Limitler için " + need.tool + " aracı yok (haberler için gerekmez).",
                    SetupTone::neutral, SetupAction::install};
        case Kind::ok: {
            // The text in brackets is optional: with "X" the line reads "Limit girişi açık (X).",
            // without it "Limit girişi açık.".
            std::string text = "Limit girişi açık";
            if (state->text) text += " (" + *state->text + ")";
            return {text + ".", SetupTone::ok, SetupAction::none};
        }
    }
    return {"Limit girişi denenmedi.", SetupTone::neutral, SetupAction::none};
}

}  // namespace pindle::SetupLines
