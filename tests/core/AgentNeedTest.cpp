// The per-agent requirement table and the live verdict behind its "Limit" line.
#include <gtest/gtest.h>

#include "RivirOzid/AgentNeed.h"

namespace pindle {
namespace {

// Rows are found by position as well as by provider, so the table has to follow the order of
// allProviders.
TEST(AgentNeed, OneRowPerProviderInProviderOrderWithItsLoginCommand) {
    ASSERT_EQ(AgentNeed::all().size(), 4u);
    for (std::size_t i = 0; i < allProviders.size(); ++i) {
        EXPECT_EQ(AgentNeed::all()[i].provider, allProviders[i]);
        // Compares addresses: `of` has to return a reference to the row in the table, not to a
        // copy of it.
        EXPECT_EQ(&AgentNeed::of(allProviders[i]), &AgentNeed::all()[i]);
    }
    struct Case {
        Provider provider;
        std::string tool;
        std::string login;
        std::vector<std::string> arguments;
        bool script;  // installed by the vendor's script, else from npm
    };
    // `login` is the command as shown to the user and `arguments` is what follows the tool's name
    // in it. Antigravity has no login subcommand: starting agy itself is the login, so its list is
    // empty.
    const Case cases[] = {
        {Provider::claude, "claude", "claude auth login", {"auth", "login"}, true},
        // No desktop app brings Codex's tool along here.
        {Provider::codex, "codex", "codex login", {"login"}, false},
        {Provider::antigravity, "agy", "agy", {}, true},
        {Provider::grok, "grok", "grok login", {"login"}, true},
    };
    for (const Case& c : cases) {
        const AgentNeed& need = AgentNeed::of(c.provider);
        EXPECT_EQ(need.tool, c.tool);
        EXPECT_EQ(need.login, c.login);
        EXPECT_EQ(need.loginArguments, c.arguments);
        // ASSERT, because the install command is dereferenced right after.
        ASSERT_TRUE(need.install.has_value()) << need.tool;
        // For script installs just the start and the end are fixed, which leaves the address
        // between them free; the npm command has to match as a whole.
        if (c.script) {
            EXPECT_TRUE(need.install->starts_with("curl -fsSL https://")) << *need.install;
            EXPECT_TRUE(need.install->ends_with("install.sh | bash")) << *need.install;
        } else {
            EXPECT_EQ(*need.install, "npm install -g @openai/codex");
        }
        EXPECT_TRUE(need.page.starts_with("https://")) << need.page;
    }
    EXPECT_TRUE(AgentNeed::of(Provider::claude).page.ends_with("/docs/en/setup"));
    EXPECT_TRUE(AgentNeed::of(Provider::codex).page.ends_with("/docs/hooks"));
    EXPECT_TRUE(AgentNeed::of(Provider::antigravity).page.ends_with("/docs/getting-started"));
    EXPECT_TRUE(AgentNeed::of(Provider::grok).page.ends_with("/build/overview"));
}

// Where each agent is chatted with, the first test message and the remarks speak of the
// terminal tools a Linux desktop has, never of the Claude, ChatGPT or Antigravity apps.
TEST(AgentNeed, TextsSpeakOfTheTerminalToolsNotOfDesktopApps) {
    // The texts are compared letter by letter, Turkish characters and curly quotes included, so a
    // reworded text has to be changed here too.
    EXPECT_EQ(AgentNeed::of(Provider::claude).note,
              "Terminalde bir kez giriş gerekir; tarayıcı açılınca hesabınla onayla.");
    // How Codex's tool is installed is its install command's, shown only while it is missing.
    EXPECT_EQ(AgentNeed::of(Provider::codex).note, std::nullopt);
    EXPECT_EQ(AgentNeed::of(Provider::antigravity).note,
              "Limitler için agy aracı ayrıca kurulur; bir kez açıp giriş yap.");
    struct Case {
        Provider provider;
        std::string chats;
    };
    const Case cases[] = {
        {Provider::claude, "Terminalde Claude Code."},
        {Provider::codex, "Terminalde Codex."},
        {Provider::antigravity, "Terminalde agy."},
        {Provider::grok, "Yalnız terminalde Grok Build."},
    };
    for (const Case& c : cases) EXPECT_EQ(AgentNeed::of(c.provider).chats, c.chats);
    EXPECT_EQ(AgentNeed::of(Provider::claude).tryIt, "Terminalde claude açıp “selam” yaz.");
    // "uygulama" is Turkish for app, and the search also finds it inside longer forms such as
    // "uygulaması". A row without a note adds an empty text, which passes.
    for (const AgentNeed& need : AgentNeed::all())
        for (const std::string& text : {need.chats, need.tryIt, need.note.value_or("")})
            EXPECT_EQ(text.find("uygulama"), std::string::npos) << text;
}

// The line is picked in a fixed order: missing tool, problem, limits being read, tool found. In
// the first row the login problem is set as well, but the missing agy wins.
TEST(AgentNeed, TheLimitLineNamesAMissingToolBeforeAnyProblem) {
    struct Case {
        Provider provider;
        // The values are presence, tool found, problem and limits read, in that order.
        AgentNeedStatus status;
        AgentNeed::ToolLine line;
    };
    // The number beside the text is the line's state: 0 for a missing tool or a problem, 1 while
    // limits are read, 2 when the tool is merely found.
    const Case cases[] = {
        {Provider::antigravity, {true, false, "Giriş gerek", false}, {"agy bulunamadı", 0}},
        {Provider::claude, {true, true, "Claude Code yanıt vermedi", false},
         {"Claude Code yanıt vermedi", 0}},
        {Provider::codex, {true, true, std::nullopt, true}, {"okunuyor", 1}},
        {Provider::grok, {true, true, std::nullopt, false}, {"grok bulundu", 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentNeed::toolStatus(AgentNeed::of(c.provider), c.status), c.line);
}

// Candidates are taken in the order chat app, Codex app, fixed places. Two paths are one place
// when they are equal after cleaning up: /opt/ChatGPT/./chatgpt equals the fixed path, so one
// entry remains, in the spelling that came first.
TEST(AgentNeed, CodexAppLocationsKeepTheFirstOfEachPlace) {
    struct Case {
        std::optional<std::string> chat;
        std::optional<std::string> codex;
        std::vector<std::string> urls;
    };
    const std::string fixed = "/opt/ChatGPT/chatgpt";
    const Case cases[] = {
        {std::nullopt, std::nullopt, {fixed}},
        {"/usr/share/applications/chatgpt.desktop", std::nullopt,
         {"/usr/share/applications/chatgpt.desktop", fixed}},
        {"/opt/ChatGPT/./chatgpt", std::nullopt, {"/opt/ChatGPT/./chatgpt"}},
        {"/a/codex.desktop", "/a//codex.desktop", {"/a/codex.desktop", fixed}},
        {std::nullopt, "/b/codex.desktop", {"/b/codex.desktop", fixed}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // Stands in for the desktop's lookup and notes the identities it is asked for, so the test
        // can check the calls as well as the result.
        const auto resolve = [&](std::string_view identity) -> std::optional<std::string> {
            asked.emplace_back(identity);
            return identity == "com.openai.chat" ? c.chat : c.codex;
        };
        EXPECT_EQ(AgentNeed::codexAppURLs(resolve, {fixed}), c.urls);
        // Both identities are looked up, in this order, even when the first one already has an
        // answer.
        EXPECT_EQ(asked, (std::vector<std::string>{"com.openai.chat", "com.openai.codex"}));
    }
}

TEST(AgentNeedStatus, PresenceTriesTheToolThenTheInstalledSetThenTheApp) {
    struct Case {
        bool tool, installed, app;
        bool present;
        // Shows where the search stops: a found tool ends it after one question, an installed set
        // after two, and the app is asked about last.
        int asked;  // presence tests made
    };
    const Case cases[] = {
        {true, false, false, true, 1},  {false, true, false, true, 2},
        {false, false, true, true, 3},  {false, false, false, false, 3},
    };
    for (const Case& c : cases) {
        int asked = 0;
        AgentNeedStatus::Sources sources;
        // The comma operator counts the call first and then returns the row's answer.
        sources.toolFound = [&](Provider) { return ++asked, c.tool; };
        sources.installed = [&](Provider) { return ++asked, c.installed; };
        sources.hasApp = [&](Provider) { return ++asked, c.app; };
        // No limits source is set here, so the check has to do without one and report neither a
        // reading nor a problem.
        const AgentNeedStatus status = AgentNeedStatus::check(Provider::antigravity, sources);
        EXPECT_EQ(status.present, c.present);
        // `tool` speaks of the command line tool alone: it stays false when the agent is present
        // through the installed set or the app.
        EXPECT_EQ(status.tool, c.tool);
        EXPECT_EQ(asked, c.asked);
        EXPECT_FALSE(status.read);
        EXPECT_EQ(status.problem, std::nullopt) << "no usage monitor";
    }
}

TEST(AgentNeedStatus, LimitsCountAsReadOnlyWithADateAndNoProblem) {
    struct Case {
        // nullopt stands for no reading at all, unlike a reading that has neither a date nor a
        // problem. Both count as not read.
        std::optional<LimitReading> limits;
        std::optional<std::string> problem;
        bool read;
    };
    // Just some date: the rows depend on whether one is there, not on its value.
    const Date at{7.0e8};
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {LimitReading{at, std::nullopt}, std::nullopt, true},
        {LimitReading{std::nullopt, std::nullopt}, std::nullopt, false},
        {LimitReading{at, "Çıktı tanınmadı"}, "Çıktı tanınmadı", false},
    };
    for (const Case& c : cases) {
        AgentNeedStatus::Sources sources;
        sources.toolFound = [](Provider) { return true; };
        sources.installed = [](Provider) { return false; };
        sources.hasApp = [](Provider) { return false; };
        // Also checks that the limits asked for are those of the provider being checked.
        sources.limits = [&](Provider provider) {
            EXPECT_EQ(provider, Provider::codex);
            return c.limits;
        };
        const AgentNeedStatus status = AgentNeedStatus::check(Provider::codex, sources);
        // The reading's problem is passed on unchanged, and it outweighs a date: the last row has
        // both and still counts as not read.
        EXPECT_EQ(status.problem, c.problem);
        EXPECT_EQ(status.read, c.read);
    }
}

}  // namespace
}  // namespace pindle
