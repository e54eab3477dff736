// Each agent's status and login lines, from the facts the setup check holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "SetupPrinters.h"
#include "RivirOzid/SessionState.h"
#include "onboarding/SetupLine.h"

namespace pindle {
namespace {

using State = HookSetup::State;
using Tone = SetupTone;
using Action = SetupAction;

// 14 May 2025, 12:00 in Istanbul (UTC+3 all year).
constexpr Date now = Date::fromUnixSeconds(1747213200);

// Wall-clock texts such as "09:00" depend on the process's time zone, so each test pins it first.
// The expected strings in these tests hold for Istanbul only.
class SetupLineTest : public ::testing::Test {
protected:
    // The variable alone is not enough: tzset makes the C library reread TZ, so zone data cached
    // by an earlier test is replaced. The setting is process-wide and stays after the test, which
    // is why a suite that needs another zone has to set its own.
    void SetUp() override {
        setenv("TZ", "Europe/Istanbul", 1);
        tzset();
    }
};

// The choice hangs on the local calendar day, not on the hours that have passed. 02:30 is nine and
// a half hours before now and still shows a time, while 23:59, only two and a half hours earlier,
// already shows a date.
TEST_F(SetupLineTest, WhenShowsTheTimeTodayAndTheDayAndMonthOtherwise) {
    struct Case {
        double unix;
        std::string shown;
    };
    // The last case is 31 December 2024, 09:00 in Istanbul: an earlier year gets the same day and
    // month form, with no year added.
    const Case cases[] = {
        {1747202400, "09:00"},   // today
        {1747179000, "02:30"},   // today here, still yesterday in UTC
        {1747169940, "13 May"},  // a minute before local midnight
        {1747116000, "13 May"},  // yesterday at 09:00
        {1735624800, "31 Ara"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetupLines::when(Date::fromUnixSeconds(c.unix), now), c.shown) << c.unix;
}

// The rules compete, so most cases set two facts at once and expect the line of the stronger one.
// For hooks that are current the order runs: unsafe way with events arriving, failed link, Codex
// waiting for approval, event heard, nothing heard yet. Moving a rule in the code changes which of
// these sentences wins, and the case's name tells which pair broke.
TEST_F(SetupLineTest, StatusTakesTheFirstRuleThatApplies) {
    // Noon minus three hours, so a line that quotes this event has to say 09:00.
    const Date heardAt = now - 3 * 3600;  // 09:00 today
    // Shared by two cases on purpose: a link still being checked must read exactly like a working
    // one, as long as nothing has been heard.
    const std::string waitingClaude =
        "Bağlı, ilk haber bekleniyor. Terminalde claude açıp “selam” yaz.";
    struct Case {
        std::string name;
        Agent agent;
        SetupLines::Facts facts;
        SetupLine line;
    };
    // The base for each case: the given hook state with a working link. A case then names just the
    // facts that differ. The state is optional because "never read" is an input of its own, and it
    // takes the same path as no hooks when a failure is present.
    const auto facts = [&](std::optional<State> hooks) {
        SetupLines::Facts f;
        f.hooks = hooks;
        f.link = LinkState::ok();
        return f;
    };
    // Takes the facts by value, so a change stays inside its own case and cannot leak into the
    // next one.
    const auto with = [](SetupLines::Facts f, auto change) {
        change(f);
        return f;
    };
    const Case cases[] = {
        {"unreadable, even with a failed link", Agent::claude,
         with(facts(State::unreadable), [](auto& f) { f.link = LinkState::failed("x"); }),
         {"Ayar dosyası okunamıyor.", Tone::problem, Action::none}},
        {"failed link beats heard", Agent::claude,
         with(facts(State::current), [&](auto& f) {
             // An event was heard earlier, yet the link fails now. The old event must not keep the
             // line green, so the failure wins and no "last at 09:00" is shown.
             f.link = LinkState::failed("x");
             f.lastHeard = heardAt;
         }),
         {"Bağlı, ama haber Pindle’ye ulaşmıyor.", Tone::problem, Action::none}},
        {"an unsafe way with events arriving beats a failed link", Agent::claude,
         with(facts(State::current), [&](auto& f) {
             // With all three facts set, the sentence says both that events arrive and that the
             // way is unsafe. The failed link goes unmentioned, since the arriving events speak
             // against it. Before any event the same fact gives a different opening, as the next
             // case shows.
             f.unsafeWay = true;
             f.link = LinkState::failed("x");
             f.lastHeard = heardAt;
         }),
         {"Haber geliyor, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda.", Tone::problem,
          Action::none}},
        {"an unsafe way before any event", Agent::codex,
         with(facts(State::current), [](auto& f) { f.unsafeWay = true; }),
         {"Bağlı, ama bağlantı programının yolu güvensiz; düzeltmesi yukarıda.", Tone::problem, Action::none}},
        {"an unsafe way matters only to hooks in place", Agent::claude,
         with(facts(State::none), [](auto& f) { f.unsafeWay = true; }),
         {"Bağlı değil.", Tone::attention, Action::connect}},
        {"Codex waiting beats heard", Agent::codex,
         with(facts(State::current), [&](auto& f) {
             // One hook awaiting approval is enough to outrank an event heard at 09:00: the line
             // asks for the approval although something got through.
             f.codexWaiting = 1;
             f.lastHeard = heardAt;
         }),
         {"Onayını bekliyor. Düğmeye bas, terminalde Pindle’nin hook’larını onayla.",
          Tone::attention, Action::approveCodex}},
        {"waiting count is Codex's own", Agent::claude,
         with(facts(State::current), [&](auto& f) {
             // The same kind of fact on Claude changes nothing, so the count must be looked at
             // only when the agent is Codex.
             f.codexWaiting = 2;
             f.lastHeard = heardAt;
         }),
         {"Haber geliyor; sonuncusu 09:00.", Tone::ok, Action::retest}},
        {"heard yesterday", Agent::grok,
         with(facts(State::current), [&](auto& f) { f.lastHeard = now - 27 * 3600; }),
         {"Haber geliyor; sonuncusu 13 May.", Tone::ok, Action::retest}},
        {"Codex heard after the silence began", Agent::codex,
         with(facts(State::current), [&](auto& f) {
             // The approval could not be read, but an event one second after the silence began
             // proves that the hooks work, so the ordinary "heard" line returns.
             f.codexUnread = true;
             f.unreadSince = heardAt - 1;
             f.lastHeard = heardAt;
         }),
         {"Haber geliyor; sonuncusu 09:00.", Tone::ok, Action::retest}},
        {"Codex heard only before the silence", Agent::codex,
         with(facts(State::current), [&](auto& f) {
             // The comparison is strict. Here the event and the start of the silence are the same
             // instant, which does not count as heard since, so the line stays waiting and offers
             // the approval button.
             f.codexUnread = true;
             f.unreadSince = heardAt;
             f.lastHeard = heardAt;
         }),
         {"Bağlı; Codex onayı okunamadı. Haber gelmezse düğmeyle terminalde onayla.",
          Tone::waiting, Action::approveCodex}},
        {"current, nothing heard", Agent::claude, facts(State::current),
         {waitingClaude, Tone::waiting, Action::tryIt}},
        {"current, link still checking", Agent::claude,
         with(facts(State::current), [](auto& f) { f.link = LinkState::checking(); }),
         {waitingClaude, Tone::waiting, Action::tryIt}},
        {"outdated with a failure", Agent::codex,
         with(facts(State::outdated), [](auto& f) { f.failure = "Diskte yer kalmamış."; }),
         {"Diskte yer kalmamış.", Tone::attention, Action::connect}},
        {"partial", Agent::antigravity, facts(State::partial),
         {"Bağlantı eski ya da eksik.", Tone::attention, Action::connect}},
        {"outdated, a failed link does not matter", Agent::claude,
         with(facts(State::outdated), [](auto& f) { f.link = LinkState::failed("x"); }),
         {"Bağlantı eski ya da eksik.", Tone::attention, Action::connect}},
        {"none with a failure", Agent::claude,
         with(facts(State::none), [](auto& f) { f.failure = "Dosya bulunamadı."; }),
         {"Dosya bulunamadı.", Tone::problem, Action::connect}},
        {"never read, with a failure", Agent::grok,
         with(facts(std::nullopt), [](auto& f) { f.failure = "Dosya bulunamadı."; }),
         {"Dosya bulunamadı.", Tone::problem, Action::connect}},
        {"none", Agent::codex, facts(State::none),
         {"Bağlı değil.", Tone::attention, Action::connect}},
    };
    // A failure text, where there is one, replaces the standard sentence but leaves the button at
    // connect. The tone still depends on the state: attention for outdated hooks, problem for none
    // or never read.
    for (const Case& c : cases) EXPECT_EQ(SetupLines::status(c.agent, c.facts, now), c.line) << c.name;
}

// The row stands beside the agent's name in the test, often just after the test turn ended: a
// line that opens with a session's state would say the agent still works, or has finished.
TEST_F(SetupLineTest, NoLineReadsAsTheSessionsState) {
    // Current hooks and an event one minute old give the line shown right after a test turn, the
    // moment when a confusion with the session's own state is likeliest.
    SetupLines::Facts heard;
    heard.hooks = State::current;
    heard.lastHeard = now - 60;
    for (Agent agent : allAgents) {
        const std::string text = SetupLines::status(agent, heard, now).text;
        // Only the opening of the line is compared, so a state's word further inside the sentence
        // would pass. A new session state has to be added to this list by hand to be covered.
        for (SessionState state : {SessionState::idle, SessionState::working, SessionState::waiting,
                                   SessionState::finished, SessionState::sending, SessionState::delivered})
            EXPECT_FALSE(text.starts_with(label(state))) << text;
    }
}

TEST_F(SetupLineTest, TheWaitingLineTellsEachAgentsFirstMessage) {
    // Current hooks with no event time lead to the waiting line. Its first sentence is common to
    // the agents, the instruction after it is not: Grok's adds the folder question, Codex's speaks
    // of choosing a folder instead of a terminal command.
    SetupLines::Facts facts;
    facts.hooks = State::current;
    EXPECT_EQ(SetupLines::status(Agent::grok, facts, now).text,
              "Bağlı, ilk haber bekleniyor. Terminalde grok açıp “selam” yaz; klasöre güven "
              "sorarsa onayla.");
    EXPECT_EQ(SetupLines::status(Agent::codex, facts, now).text,
              "Bağlı, ilk haber bekleniyor. Codex’te bir klasör seçip “selam” yaz (düz ChatGPT "
              "sohbeti sayılmaz).");
}

// Being signed out is the one state here that asks for attention, and its line carries the agent's
// own command. A failed read or a missing tool stays neutral, because the limits are an extra and
// events arrive without them.
TEST_F(SetupLineTest, LoginLines) {
    struct Case {
        Agent agent;
        std::optional<LoginState> state;
        SetupLine line;
    };
    // No state at all and an unknown state must give the same line. A plan name goes in brackets
    // when it is present, as in "(Max)"; Grok drops it, so its two ok cases expect equal text.
    // Grok's own wording covers only ok and signed out: for checking and for a missing tool it
    // shares the limit sentences.
    const Case cases[] = {
        {Agent::claude, std::nullopt, {"Limit girişi denenmedi.", Tone::neutral, Action::none}},
        {Agent::claude, LoginState::unknown(), {"Limit girişi denenmedi.", Tone::neutral, Action::none}},
        {Agent::codex, LoginState::checking(), {"Limit girişi bakılıyor…", Tone::neutral, Action::none}},
        {Agent::codex, LoginState::failed("codex yanıt vermedi"),
         {"Limit girişi okunamadı: codex yanıt vermedi", Tone::neutral, Action::none}},
        {Agent::claude, LoginState::signedOut(),
         {"Limitler için giriş gerek: claude auth login", Tone::attention, Action::login}},
        {Agent::antigravity, LoginState::signedOut(),
         {"Limitler için giriş gerek: agy", Tone::attention, Action::login}},
        {Agent::antigravity, LoginState::noTool(),
         {"Limitler için agy aracı yok (haberler için gerekmez).", Tone::neutral, Action::install}},
        {Agent::claude, LoginState::ok("Max"), {"Limit girişi açık (Max).", Tone::ok, Action::none}},
        {Agent::codex, LoginState::ok(), {"Limit girişi açık.", Tone::ok, Action::none}},
        // Grok's login is read for itself, not for limits.
        {Agent::grok, LoginState::ok(), {"Giriş açık.", Tone::ok, Action::none}},
        {Agent::grok, LoginState::ok("plan"), {"Giriş açık.", Tone::ok, Action::none}},
        {Agent::grok, LoginState::signedOut(), {"Giriş gerek: grok login", Tone::attention, Action::login}},
        {Agent::grok, LoginState::noTool(),
         {"Limitler için grok aracı yok (haberler için gerekmez).", Tone::neutral, Action::install}},
        {Agent::grok, LoginState::checking(), {"Limit girişi bakılıyor…", Tone::neutral, Action::none}},
    };
    // The agent's raw value goes into the message because several cases share a state and differ
    // by agent alone.
    for (const Case& c : cases)
        EXPECT_EQ(SetupLines::login(c.agent, c.state), c.line) << rawValue(c.agent);
}

}  // namespace
}  // namespace pindle
