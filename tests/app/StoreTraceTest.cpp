// The store's standard-error trace: what it tells, and that a change costs it the records that
// changed, not the whole list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "app/StoreTrace.h"
#include "store/SessionStore.h"
#include "support/StandardError.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

// The ids run from s0 to s(count - 1), so every list of eight or more holds "s7", which the cost
// test relies on. All sessions share the one date passed in.
std::vector<Session> working(int count, Date now) {
    std::vector<Session> list;
    for (int i = 0; i < count; ++i)
        list.push_back(makeSession(Agent::claude, "s" + std::to_string(i), SessionState::working, now));
    return list;
}

class StoreTraceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureQtApp(); }
    StoreHarness h;
};

TEST_F(StoreTraceTest, TellsWhatAppearsChangesStateAndLeaves) {
    StoreTrace trace(*h.store);
    SessionStore& store = *h.store;
    // standardError runs the lambda and hands back what was written meanwhile. The exact
    // comparison also proves that one arriving session gives one line and nothing else.
    const std::string arrived =
        standardError([&] { store.handle(hookEvent(Agent::claude, "UserPromptSubmit", "s1"), false); });
    EXPECT_EQ(arrived, "pindle: claude:s1 " + std::string(label(SessionState::working)) + "\n");

    // A tool use of a working session changes nothing the trace tells.
    HookEvent tool = hookEvent(Agent::claude, "PostToolUse", "s1");
    tool.toolName = "Bash";
    EXPECT_EQ(standardError([&] { store.handle(tool, false); }), "");

    HookEvent stop = hookEvent(Agent::claude, "Stop", "s1");
    // Two lines on purpose: the check below wants the closing quote right after "Bitti.", so only
    // the first line of the message may be quoted.
    stop.message = "Bitti.\nİkinci satır";
    const std::string stopped = standardError([&] { store.handle(stop, false); });
    // The label comes from the record as the store holds it after the event, so the test does not
    // fix which state a Stop leads to.
    EXPECT_NE(stopped.find("claude:s1 " + std::string(label(store.record("claude:s1")->state))), std::string::npos)
        << stopped;
    EXPECT_NE(stopped.find("\"Bitti.\""), std::string::npos) << stopped;

    // Added outside any capture, so its own appearance is not part of `ended`. From here on the
    // trace has a second record that the end of s1 must not repeat.
    store.appendSession(makeSession(Agent::codex, "c1", SessionState::working, h.clock.now()));
    const std::string ended =
        standardError([&] { store.handle(hookEvent(Agent::claude, "SessionEnd", "s1"), false); });
    EXPECT_NE(ended.find("pindle: claude:s1 gone\n"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("codex:c1"), std::string::npos) << "an unchanged record is not told again: " << ended;

    // A record that takes another id in place: the old id is gone, the new one appears.
    const std::string renamed =
        standardError([&] { store.editSessions([](auto& list) { list[0].sessionID = "c2"; }); });
    // With claude:s1 gone, list[0] is the codex session, so c1 is the id that was replaced.
    EXPECT_NE(renamed.find("pindle: codex:c2 "), std::string::npos) << renamed;
    EXPECT_NE(renamed.find("pindle: codex:c1 gone\n"), std::string::npos) << renamed;
}

// One event among many sessions costs the trace the records that changed, as among few.
TEST_F(StoreTraceTest, AnEventLooksAtTheSameRecordsAmongAThousandAsAmongTen) {
    std::map<int, std::uint64_t> looked;
    for (int count : {10, 1000}) {
        h.rebuild();
        StoreTrace trace(*h.store);
        SessionStore& store = *h.store;
        (void)standardError([&] { store.setSessions(working(count, h.clock.now())); });
        // Taken after the list is loaded: loading looks at more records for 1000 sessions than for
        // 10, and that cost must stay out of the difference.
        const std::uint64_t before = trace.recordsLooked();
        h.clock.advance(1);
        (void)standardError([&] {
            HookEvent tool = hookEvent(Agent::claude, "PostToolUse", "s7");
            tool.toolName = "Bash";
            store.handle(tool, false);
            // One event changes a session that is in both lists, this one brings a session that is
            // in neither.
            store.handle(hookEvent(Agent::claude, "UserPromptSubmit", "fresh"), false);
        });
        looked[count] = trace.recordsLooked() - before;
    }
    // Without this lower bound a counter that never moves would pass the equality below as 0 == 0.
    EXPECT_GE(looked[10], 2u);
    EXPECT_EQ(looked[1000], looked[10]);
}

TEST(UnsavedLineTest, SaysWhatTheFileHoldsAndLacks) {
    // NaN stands for a save time that does not exist; its case expects "not saved in this run" and
    // no age.
    const double never = std::numeric_limits<double>::quiet_NaN();
    const struct {
        SessionStore::Unsaved unsaved;
        std::string said;
    } cases[] = {
        {{95, false, 0}, "SIGTERM while the main thread is busy: quitting without it; sessions as saved 5 s ago"},
        {{95, true, 12},
         "SIGTERM while the main thread is busy: quitting without it; sessions as saved 5 s ago, later "
         "changes not saved, 12 received events not applied"},
        {{never, true, 0}, "SIGTERM while the main thread is busy: quitting without it; sessions not saved in this run"},
    };
    // The current time is 100, so a save at 95 reads "5 s ago". A count of 0 received events
    // leaves that part of the sentence out.
    for (const auto& c : cases) EXPECT_EQ(unsavedLine("SIGTERM", c.unsaved, Date{100}), c.said);
}

}  // namespace
}  // namespace pindle::test
