// The count of our Codex hooks that wait for the user's trust: what is asked, how the answer
// is counted, and when the check asks again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "ModelFakes.h"
#include "RivirOzid/HelperInstall.h"
#include "onboarding/CodexApproval.h"
#include "settings/AppVersion.h"
#include "support/PrivateX.h"
#include "support/FussyCodex.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using test::TempDir;

// The result of "hooks/list" that the real Codex app server gave for our two hooks.
nlohmann::json realAnswer() {
    std::ifstream in(std::filesystem::path(PINDLE_SHARED_FIXTURES) /
                     "agent-hooks/codex-0.171.0/app-server.hooks-list.untrusted.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        auto reply = nlohmann::json::parse(line);
        if (reply.value("id", 0) == 2) return reply["result"];
    }
    return {};
}

TEST(CodexApprovalTest, TheThreeRequestLines) {
    const auto lines = CodexApproval::requests("geliştirme", "/home/dev");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0],
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"pindle","version":"geliştirme"},"capabilities":{"experimentalApi":true}}})");
    EXPECT_EQ((*lines)[1], R"({"jsonrpc":"2.0","method":"initialized"})");
    EXPECT_EQ(nlohmann::json::parse((*lines)[2]),
              nlohmann::json::parse(R"({"id":2,"method":"hooks/list","params":{"cwds":["/home/dev"]}})"));
    EXPECT_EQ((*lines)[2].find(' '), std::string::npos);
    // A home folder that cannot be written as JSON text gives no request at all.
    EXPECT_FALSE(CodexApproval::requests("1.0", "/home/\xff"));
}

TEST(CodexApprovalTest, CountsOnlyOurHooksThatAwaitTrust) {
    auto hook = [](std::string command, std::optional<nlohmann::json> status) {
        nlohmann::json h{{"command", command}};
        if (status) h["trustStatus"] = *status;
        return h;
    };
    const std::string ours = "'/home/dev/.local/share/Pindle/bin/pindle-hook' codex Stop";
    auto answer = [](nlohmann::json hooks) {
        return nlohmann::json{{"data", nlohmann::json::array({{{"cwd", "/"}, {"hooks", hooks}}})}};
    };
    struct Case {
        const char* what;
        nlohmann::json result;
        int count;
    };
    const std::vector<Case> cases{
        {"the real server's answer", realAnswer(), 2},
        {"untrusted and modified",
         answer({hook(ours, "untrusted"), hook(ours, "modified"), hook(ours, "trusted")}), 2},
        {"another program's untrusted hook", answer({hook("/usr/bin/notify", "untrusted")}), 0},
        {"ours without a status", answer({hook(ours, std::nullopt)}), 0},
        {"ours with a status that is not text", answer({hook(ours, 1)}), 0},
        {"a command that is not text", answer({{{"command", 7}, {"trustStatus", "untrusted"}}}), 0},
        {"hooks holding something other than objects", answer({hook(ours, "untrusted"), 3}), 0},
        {"data that is not a list", {{"data", {{"hooks", nlohmann::json::array()}}}}, 0},
        {"data holding something other than objects",
         {{"data", nlohmann::json::array({answer({hook(ours, "untrusted")})["data"][0], "x"})}}, 0},
        {"no data", nlohmann::json::object(), 0},
        {"entries across folders",
         {{"data", nlohmann::json::array({answer({hook(ours, "untrusted")})["data"][0],
                                          {{"cwd", "/x"}},
                                          answer({hook(ours, "modified")})["data"][0]})}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CodexApproval::untrustedCount(c.result), c.count);
    }
}

TEST(CodexApprovalTest, AsksTheCodexToolFoundOnThisMachine) {
    const std::filesystem::path home = test::testHome();
    const std::filesystem::path tool = home / ".local/bin/codex";
    const std::filesystem::path received = home / "codex-stdin";
    // Answers as the real server did, once it has the three requests; the command comes last,
    // after the switches every run of Codex gets.
    test::writeFile(tool, "#!/bin/sh\nfor a; do last=$a; done\n[ \"$last\" = app-server ] || exit 2\nhead -n 3 > '" +
                              received.string() + "'\ncat '" PINDLE_SHARED_FIXTURES
                              "/agent-hooks/codex-0.171.0/app-server.hooks-list.untrusted.jsonl'\n"
                              "sleep 30\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const std::atomic<bool> stop{false};
    EXPECT_EQ(CodexApproval::askCodex(stop), 2);
    const auto lines = CodexApproval::requests(appVersion(), home.string());
    ASSERT_TRUE(lines);
    EXPECT_EQ(test::readFile(received), (*lines)[0] + "\n" + (*lines)[1] + "\n" + (*lines)[2] + "\n");

    // No tool, no answer.
    std::filesystem::remove(tool);
    EXPECT_EQ(CodexApproval::askCodex(stop), std::nullopt);
}

// A Codex of another version that refuses a feature name it does not know still counts the
// hooks: every switch the check adds is one such a Codex ignores.
TEST(CodexApprovalTest, ACodexOfAnotherVersionStillCounts) {
    const std::filesystem::path home = test::testHome();
    test::writeFussyCodex(home / ".local/bin/codex",
                          nlohmann::json{{"id", 2}, {"result", realAnswer()}}.dump());
    const std::atomic<bool> stop{false};
    EXPECT_EQ(CodexApproval::askCodex(stop), 2);
}

// A check whose answers and clock the test decides; each query waits until the test lets it
// answer.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureQtApp();
        test::writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");
        build();
    }
    // The app starts again: a new check on the same Codex, knowing only `heardBefore`.
    void build() {
        CodexApproval::Services services;
        services.setup = [this] { return setup(); };
        services.query = [this](const std::atomic<bool>&) {
            const int index = started.fetch_add(1);
            while (released.load() <= index) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return answers.at(static_cast<std::size_t>(index));
        };
        services.now = [this] { return now; };
        services.written = [this] { return written; };
        services.heardBefore = [this] { return heardBefore; };
        check.reset();
        check = std::make_unique<CodexApproval>(std::move(services));
    }
    HookSetup setup() const {
        return HookSetup(home.path(), std::nullopt, HelperInstall::bundledURL(app.path()));
    }
    void installHooks() { ASSERT_FALSE(setup().change({Agent::codex}, true)[0].failure()); }
    // Codex's hook file now holds these bytes.
    void rewrite(const std::string& bytes) const { test::writeFile(setup().config(Agent::codex), bytes); }
    // Asks through refresh() and lets the query answer; the answer it returned.
    std::optional<int> refreshed() {
        std::optional<std::optional<int>> got;
        check->refresh([&](std::optional<int> result) { got = result; });
        released.fetch_add(1);
        EXPECT_TRUE(settleUntil([&] { return got.has_value(); }));
        return got.value_or(std::nullopt);
    }
    // Lets the running check's query answer and waits until the check is done.
    void answerCheck() {
        released.fetch_add(1);
        ASSERT_TRUE(settleUntil([&] { return !check->asking(); }));
    }
    static bool settleUntil(const std::function<bool()>& condition) {
        return test::waitUntil([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    }
    void tickAt(double seconds) {
        now = start + seconds;
        check->tick();
    }

    TempDir home;
    TempDir app;
    std::unique_ptr<CodexApproval> check;
    std::vector<std::optional<int>> answers;
    std::atomic<int> started{0};
    std::atomic<int> released{0};
    const Date start{800000000};
    Date now = start;
    std::optional<Date> written;
    std::optional<Date> heardBefore;
};

TEST_F(CheckTest, WithoutOurHooksNothingWaitsAndCodexIsNotAsked) {
    installHooks();
    answers = {2};
    EXPECT_EQ(refreshed(), 2);
    ASSERT_TRUE(setup().change({Agent::codex}, false)[0].failure() == std::nullopt);

    check->check(setup());
    EXPECT_EQ(check->waiting(), 0);
    EXPECT_TRUE(check->answered());
    EXPECT_FALSE(check->asking());
    EXPECT_EQ(started.load(), 1);
}

TEST_F(CheckTest, WaitingHooksAreAskedAboutOftenAndTrustedOnesSeldom) {
    installHooks();
    answers = {2, 0, 0};
    std::vector<int> published;
    QObject::connect(check.get(), &CodexApproval::waitingChanged,
                     [&](int w) { published.push_back(w); });
    EXPECT_EQ(refreshed(), 2);
    EXPECT_EQ(check->waiting(), 2);
    EXPECT_TRUE(check->answered());

    // With hooks waiting: every 10 s.
    tickAt(9.9);
    EXPECT_FALSE(check->asking());
    tickAt(10);
    EXPECT_TRUE(check->asking());
    tickAt(30);  // a tick while asking does nothing
    answerCheck();
    EXPECT_EQ(started.load(), 2);
    EXPECT_EQ(check->waiting(), 0);
    EXPECT_EQ(published, (std::vector<int>{2, 0}));

    // Trusted: every 600 s from the end of the last check.
    tickAt(30 + 599);
    EXPECT_FALSE(check->asking());
    tickAt(30 + 600);
    EXPECT_TRUE(check->asking());
    answerCheck();
    EXPECT_EQ(started.load(), 3);
}

TEST_F(CheckTest, WithoutAnAnswerTheCountStaysAndTheCheckComesAMinuteLater) {
    installHooks();
    answers = {std::nullopt, std::nullopt, 4, std::nullopt};
    EXPECT_EQ(refreshed(), std::nullopt);
    EXPECT_FALSE(check->answered());
    EXPECT_EQ(check->waiting(), 0);
    tickAt(59.9);
    EXPECT_FALSE(check->asking());
    tickAt(60);
    EXPECT_TRUE(check->asking());
    answerCheck();
    EXPECT_EQ(started.load(), 2);

    EXPECT_EQ(refreshed(), 4);
    EXPECT_EQ(refreshed(), std::nullopt);
    EXPECT_EQ(check->waiting(), 4);
    EXPECT_FALSE(check->answered());
}

TEST_F(CheckTest, ChecksDuringACheckFoldIntoExactlyOneMore) {
    installHooks();
    answers = {1, 1, 1};
    for (int i = 0; i < 4; ++i) check->check(setup());
    released.fetch_add(1);
    ASSERT_TRUE(settleUntil([&] { return started.load() == 2; }));
    answerCheck();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(started.load(), 2);
}

TEST_F(CheckTest, QueriesRunOneAfterAnother) {
    installHooks();
    answers = {1, 2};
    std::vector<int> results;
    check->refresh([&](std::optional<int> r) { results.push_back(r.value_or(-1)); });
    check->refresh([&](std::optional<int> r) { results.push_back(r.value_or(-1)); });
    ASSERT_TRUE(settleUntil([&] { return started.load() == 1; }));
    // The second waits for the first, which has not answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(started.load(), 1);
    released.fetch_add(2);
    ASSERT_TRUE(settleUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
    EXPECT_EQ(check->waiting(), 2);
}

TEST_F(CheckTest, AQueryThatThrowsCountsAsNoAnswerAndTheCheckGoesOn) {
    installHooks();
    answers = {3};  // every later query finds no answer in the list: at() throws
    EXPECT_EQ(refreshed(), 3);
    EXPECT_EQ(refreshed(), std::nullopt) << "the caller heard back";
    EXPECT_FALSE(check->answered());
    EXPECT_EQ(check->waiting(), 3) << "the last count stays";

    // The tick's check ends too (hooks still wait: the next one is due in 10 s).
    tickAt(10);
    EXPECT_TRUE(check->asking());
    answerCheck();
    EXPECT_EQ(started.load(), 3);
    tickAt(10 + 9.9);
    EXPECT_FALSE(check->asking());
    tickAt(10 + 10);
    EXPECT_TRUE(check->asking());
    answerCheck();
}

// Codex runs only the hooks it trusts: an event heard after they were written settles the
// question, whatever the app server answers, until they are written again.
TEST_F(CheckTest, EventsAfterTheHooksWereWrittenShowThemTrusted) {
    installHooks();
    answers = {7, 7, std::nullopt, 7};
    std::vector<int> published;
    QObject::connect(check.get(), &CodexApproval::waitingChanged,
                     [&](int w) { published.push_back(w); });
    written = start + 100;
    EXPECT_EQ(refreshed(), 7);

    // An event from before the hooks were written (an older session) proves nothing.
    EXPECT_FALSE(check->heard(start + 99));
    EXPECT_EQ(check->waiting(), 7);

    EXPECT_TRUE(check->heard(start + 101));
    EXPECT_EQ(check->waiting(), 0);
    EXPECT_TRUE(check->answered());
    // The server's answers, or its silence, no longer bring the count back.
    EXPECT_EQ(refreshed(), 0);
    EXPECT_EQ(refreshed(), 0);
    EXPECT_TRUE(check->answered());
    EXPECT_EQ(check->waiting(), 0);

    // Written again with other entries: Codex asks anew, and the server is believed until the
    // next event.
    rewrite(R"({"hooks":{}})");
    written = start + 200;
    EXPECT_EQ(refreshed(), 7);
    EXPECT_EQ(check->waiting(), 7);
    EXPECT_EQ(published, (std::vector<int>{7, 0, 7}));
}

// Codex trusts its hooks by what they say, not by when their file was written: the file
// written again with the same bytes (touched, saved unchanged) is trusted still at every
// refresh the setup test asks for; other bytes are asked about anew, and the same bytes brought
// back are trusted again. A file written after an event may hold what Codex has not run, so an
// event shows only what the file held when it came.
TEST_F(CheckTest, TheSameContentWrittenAgainStaysTrusted) {
    installHooks();
    answers = {7, 7, 7, 7, 7, 7};
    const std::filesystem::path file = setup().config(Agent::codex);
    const std::string ours = test::readFile(file);
    ASSERT_FALSE(ours.empty());
    // The file's own time, moved on as an editor or `touch` moves it.
    const auto touch = [&](double seconds) {
        std::filesystem::last_write_time(
            file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(static_cast<int>(seconds)));
        written = CodexApproval::written(setup());
        ASSERT_TRUE(written);
    };
    written = CodexApproval::written(setup());
    ASSERT_TRUE(written);
    EXPECT_TRUE(check->heard(*written + 1));

    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: touched only
        int waiting;
    };
    const Case cases[] = {
        {"touched", std::nullopt, 0},
        {"the same bytes saved again", ours, 0},
        {"other entries", R"({"hooks":{}})", 7},
        {"ours brought back", ours, 0},
    };
    double later = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes) rewrite(*c.bytes);
        touch(later += 10);
        EXPECT_EQ(refreshed(), c.waiting);
        EXPECT_EQ(check->waiting(), c.waiting);
    }

    // Heard before the file was written last: what it holds now may be new to Codex.
    rewrite(R"({"hooks":{}})");
    touch(later += 10);
    EXPECT_EQ(refreshed(), 7);
    EXPECT_FALSE(check->heard(*written - 1));
    EXPECT_EQ(check->waiting(), 7);
}

// What an earlier run heard is kept across a restart: until Codex's next event the check does
// not fall back on the server's word, unless the hooks were written after it.
TEST_F(CheckTest, WhatAnEarlierRunHeardStillShowsTheHooksTrusted) {
    installHooks();
    answers = {7, 7, 7, 7};
    written = start + 100;
    heardBefore = start + 150;
    build();
    EXPECT_EQ(refreshed(), 0);
    EXPECT_TRUE(check->answered());
    // The start-up check says the same.
    check->check(setup());
    answerCheck();
    EXPECT_EQ(check->waiting(), 0);

    struct Case {
        const char* what;
        Date heard;
        Date written;
    };
    const Case stale[] = {
        {"heard only before the hooks were written", start + 50, start + 100},
        {"written again since", start + 150, start + 200},
    };
    for (const Case& c : stale) {
        SCOPED_TRACE(c.what);
        heardBefore = c.heard;
        written = c.written;
        build();
        EXPECT_EQ(refreshed(), 7);
        EXPECT_EQ(check->waiting(), 7);
    }
}

// Without the hook file nothing is known of when the hooks were written: events settle nothing.
TEST_F(CheckTest, TheHooksAreWrittenWhenTheirFileWasLastChanged) {
    EXPECT_EQ(CodexApproval::written(setup()), std::nullopt);
    const Date before = Date::now();
    installHooks();
    const std::optional<Date> made = CodexApproval::written(setup());
    ASSERT_TRUE(made);
    EXPECT_GE(*made, before - 2);
    EXPECT_LE(*made, Date::now() + 2);
}

}  // namespace
}  // namespace pindle
