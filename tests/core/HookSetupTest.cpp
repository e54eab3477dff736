/*
 * Drives the hook setup against real files in temporary home folders and compares its answers with
 * tables of expected states, outcomes and messages. HookSetup maps each agent to a settings file,
 * judges what that file holds and changes it on request. HelperInstall puts the executable named
 * in those settings in place, and an install has to get past that step before any settings file is
 * written. Helper paths hang on HOME and XDG_DATA_HOME, so tests that touch files set the
 * variables before they build a HookSetup. Most cases are rows of a local table run by one loop,
 * with the row's name printed on failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "InstallerTestSupport.h"
#include "support/AccountFiles.h"
#include "RivirOzid/AntigravityHooks.h"
#include "RivirOzid/HelperInstall.h"
#include "RivirOzid/HookInstaller.h"
#include "RivirOzid/HookSetup.h"
#include "RivirOzid/Places.h"

using namespace pindle;
using namespace pindle::test;
namespace fs = std::filesystem;
using State = HookSetup::State;

namespace {

// The default helper: in the support folder the test's XDG_DATA_HOME names.
std::string helperOf(const fs::path& home) { return (home / "data/Pindle/bin/pindle-hook").string(); }

// A file as a fresh install writes it, changed by `edit` on its parsed form.
std::string edited(const std::string& file, const std::function<void(nlohmann::json&)>& edit) {
    // parse throws on anything that is not JSON, so this suits files the installer wrote. The
    // result is indented anew, so a state that stays current does not depend on the installer's
    // exact layout.
    auto value = nlohmann::json::parse(file);
    edit(value);
    return value.dump(2);
}

// stat follows links, so for a link this is the inode of its target. The struct starts zeroed.
ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

}  // namespace

// Nothing is created under /home/dev here: owners, paths and the refresh rule come from the
// arguments alone.
TEST(HookSetupTest, TablesOfAgentsOwnersAndFiles) {
    const HookSetup setup("/home/dev");
    // With no second argument the helper comes from Places and not from the home folder passed in.
    EXPECT_EQ(setup.helper, Places::installedHook());
    EXPECT_EQ(setup.bundled, std::nullopt);
    EXPECT_EQ(HookSetup::agents(),
              (std::array{Agent::claude, Agent::codex, Agent::antigravity, Agent::grok}));
    // Grok has no file of its own: its owner is Claude, so both agents resolve to the same
    // settings path. The other agents own themselves.
    const struct {
        Agent agent;
        Agent owner;
        const char* config;
    } cases[] = {
        {Agent::claude, Agent::claude, "/home/dev/.claude/settings.json"},
        {Agent::grok, Agent::claude, "/home/dev/.claude/settings.json"},
        {Agent::codex, Agent::codex, "/home/dev/.codex/hooks.json"},
        {Agent::antigravity, Agent::antigravity, "/home/dev/.gemini/config/hooks.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HookSetup::owner(c.agent), c.owner);
        EXPECT_EQ(setup.config(c.agent), fs::path(c.config));
    }
    // A second argument replaces the default helper path; the third, the bundled copy, does not
    // affect it.
    EXPECT_EQ(HookSetup("/h", fs::path("/x/pindle-hook"), fs::path("/app/pindle-hook")).helper,
              "/x/pindle-hook");
    EXPECT_EQ(HelperInstall::bundledURL("/opt/pindle/bin"), fs::path("/opt/pindle/bin/pindle-hook"));

    // Only files that already carry our entries in a wrong form are refreshed. With none there is
    // nothing of ours to renew, and an unreadable file must not be rewritten.
    const struct {
        State state;
        bool refresh;
    } refresh[] = {{State::none, false},
                   {State::partial, true},
                   {State::outdated, true},
                   {State::current, false},
                   {State::unreadable, false}};
    for (const auto& r : refresh) EXPECT_EQ(needsRefresh(r.state), r.refresh);
}

TEST(HookSetupTest, DefaultAgentsIncludeAntigravityWhenAnythingNamedGeminiExists) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    const HookSetup setup(home.path());
    EXPECT_EQ(setup.defaultAgents(), (std::vector{Agent::claude, Agent::codex}));
    // An empty regular file, not a folder, is enough.
    writeFile(home / ".gemini", "");
    EXPECT_EQ(setup.defaultAgents(), (std::vector{Agent::claude, Agent::codex, Agent::antigravity}));
    fs::remove(home / ".gemini");
    // The link's target does not exist, so a check that followed links would find nothing. Three
    // agents in the next line show that the link itself counts.
    fs::create_symlink("nowhere", home / ".gemini");
    EXPECT_EQ(setup.defaultAgents().size(), 3u);
}

// The state is judged from our commands in the file: which events have them, which agent they name
// and which helper path they use. Matchers, time-outs, grouping and other programs' hooks play no
// part.
TEST(HookSetupTest, StateOfClaudeAndCodexFiles) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    const HookSetup setup(home.path());
    const std::string helper = helperOf(home.path());
    // What an install into an empty object produces is the yardstick for the rows below; most are
    // this text with one thing changed.
    const std::string claudeCurrent = HookInstaller(helper).installing("{}", Agent::claude);
    const std::string codexCurrent = HookInstaller(helper).installing("{}", Agent::codex);
    // The command form the state check looks for: the quoted helper path, the agent and the event.
    const std::string ownStop = HookInstaller::quote(helper) + " claude Stop";
    // Same program name in another folder, which marks the entry as ours from an older place and
    // not as a foreign hook.
    const std::string oldStop = "'/Applications/Old/pindle-hook' codex Stop";
    const struct {
        const char* name;
        Agent agent;
        // A missing file and an empty one are separate rows, since nullopt writes nothing and ""
        // leaves a file of zero bytes. Both must give none.
        std::optional<std::string> bytes;  // none: no file
        State state;
    } cases[] = {
        {"no file", Agent::claude, std::nullopt, State::none},
        {"empty file", Agent::codex, "", State::none},
        {"whitespace only", Agent::claude, " \n\t\r\n", State::none},
        {"foreign hooks only", Agent::claude, installerFixture("pretty4-other-hooks.json"), State::none},
        {"foreign lookalike", Agent::codex, installerFixture("codex-hooks.json"), State::none},
        {"fresh install", Agent::claude, claudeCurrent, State::current},
        {"fresh install, codex", Agent::codex, codexCurrent, State::current},
        {"grok reads claude's file", Agent::grok, claudeCurrent, State::current},
        {"installed into the user's file", Agent::claude,
         HookInstaller(helper).installing(installerFixture("unicode-escapes.json"), Agent::claude),
         State::current},
        {"other time-outs, no matchers, split groups, a duplicate", Agent::claude,
         edited(claudeCurrent,
                [&](nlohmann::json& v) {
                    // The binding refers into the parsed value, so every event's first group is
                    // altered in place: its matcher goes and its first hook gets a time-out of 42.
                    for (auto& [event, groups] : v["hooks"].items()) {
                        groups[0].erase("matcher");
                        groups[0]["hooks"][0]["timeout"] = 42;
                    }
                    // Stop now holds our command twice, in two groups, the second without a type.
                    // Duplicates do not lower the state.
                    v["hooks"]["Stop"].push_back({{"hooks", {{{"command", ownStop}}}}});
                    // A foreign command inside our own group must not count against us either.
                    v["hooks"]["Stop"][0]["hooks"].push_back({{"command", "notify-send x"}});
                }),
         State::current},
        {"missing MessageDisplay", Agent::claude,
         edited(claudeCurrent, [](nlohmann::json& v) { v["hooks"].erase("MessageDisplay"); }),
         State::partial},
        {"extra Interrupt", Agent::claude,
         edited(claudeCurrent,
                [&](nlohmann::json& v) {
                    // A fresh Claude install has no Interrupt entry, so all expected events are
                    // present here plus one more of ours. The result is partial: the set of events
                    // must match exactly, not merely be covered.
                    v["hooks"]["Interrupt"] = {
                        {{"hooks", {{{"command", HookInstaller::quote(helper) + " claude Interrupt"}}}}}};
                }),
         State::partial},
        {"codex commands in claude's file", Agent::claude, codexCurrent, State::partial},
        {"one entry at an older path", Agent::codex,
         edited(codexCurrent,
                [&](nlohmann::json& v) {
                    // The complete current set is still there; one added entry at the old path is
                    // enough to make the whole file outdated instead of current.
                    v["hooks"]["Stop"].push_back({{"hooks", {{{"command", oldStop}, {"type", "command"}}}}});
                }),
         State::outdated},
        {"older path only", Agent::codex,
         HookInstaller("/Applications/Old/pindle-hook").installing("{}", Agent::codex), State::outdated},
        {"invalid JSON", Agent::claude, installerFixture("comment.json"), State::unreadable},
        {"byte-order mark", Agent::claude, "\xEF\xBB\xBF" + claudeCurrent, State::unreadable},
        {"top-level array", Agent::codex, "[]", State::unreadable},
    };
    // Each row starts by deleting its own agent's file, so nothing carries over from an earlier
    // row. The error code keeps the removal from throwing when there is nothing to delete, as in
    // the first row.
    for (const auto& c : cases) {
        const fs::path file = setup.config(c.agent);
        std::error_code ignored;
        fs::remove(file, ignored);
        if (c.bytes) writeFile(file, *c.bytes);
        EXPECT_EQ(setup.state(c.agent), c.state) << c.name;
    }

    // A folder in the file's place cannot be read.
    fs::remove(setup.config(Agent::claude));
    // The read fails here though the path exists, and that must come out as unreadable, not as
    // none, which would invite an install.
    fs::create_directories(setup.config(Agent::claude));
    EXPECT_EQ(setup.state(Agent::claude), State::unreadable);
}

// Antigravity keeps all our hooks in one group under the key "pindle", and that group is compared
// as a whole with what AntigravityHooks::entry builds. This is stricter than for Claude and Codex.
TEST(HookSetupTest, StateOfTheAntigravityFile) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    const HookSetup setup(home.path());
    const std::string helper = helperOf(home.path());
    const auto group = AntigravityHooks::entry(helper);
    const auto withGroup = [&](const nlohmann::json& g) {
        // The unrelated key "other" is in every file made this way, so the results also show that
        // neighbours of our group are ignored.
        return nlohmann::json({{"other", 1}, {"pindle", g}}).dump();
    };
    auto otherStop = group;
    // Here a different time-out makes the group partial, whereas a Claude file with changed
    // time-outs stays current.
    otherStop["Stop"][0]["timeout"] = 60;
    auto older = group;
    // This group differs from the expected one too, but a command at an older helper path is
    // reported as outdated, ahead of the plain mismatch that gives partial.
    older["Stop"][0]["command"] = "'/old/pindle-hook' antigravity Stop";
    auto missingEvent = group;
    missingEvent.erase("PreInvocation");
    // The key decides between none and partial: without "pindle" the state is none, but with it
    // even a bare string counts as a damaged install. Unreadable is kept for files whose top level
    // is not an object or does not parse.
    const struct {
        const char* name;
        std::optional<std::string> bytes;
        State state;
    } cases[] = {
        {"no file", std::nullopt, State::none},
        {"empty file", "", State::none},
        {"no group", R"({"other": {"Stop": []}})", State::none},
        {"exact group", withGroup(group), State::current},
        {"another Stop time-out", withGroup(otherStop), State::partial},
        {"a missing event", withGroup(missingEvent), State::partial},
        {"group not an object", withGroup("x"), State::partial},
        {"an older path", withGroup(older), State::outdated},
        {"top-level array", "[]", State::unreadable},
        {"invalid JSON", "{,}", State::unreadable},
    };
    for (const auto& c : cases) {
        const fs::path file = setup.config(Agent::antigravity);
        std::error_code ignored;
        fs::remove(file, ignored);
        if (c.bytes) writeFile(file, *c.bytes);
        EXPECT_EQ(setup.state(Agent::antigravity), c.state) << c.name;
    }
}

// Runs one home through install, repeated install and removal, checking outcomes and files after
// each step.
TEST(HookSetupTest, ChangeInstallsOncePerOwnerAndReportsEachAgent) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    TempDir app;
    writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");
    // The helper keeps its default path, and the bundled copy in the app folder is the source it
    // is installed from.
    const HookSetup setup(home.path(), std::nullopt, HelperInstall::bundledURL(app.path()));

    // Grok comes before Claude on purpose. Outcomes follow the order of the request, yet the file
    // the two share is written once and its result given to both. A second write would find the
    // entries in place and report Unchanged for Claude, which would break the equality below.
    const auto outcomes = setup.change({Agent::grok, Agent::claude, Agent::antigravity, Agent::codex}, true);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].agent, Agent::grok);
    EXPECT_EQ(outcomes[1].agent, Agent::claude);
    EXPECT_EQ(outcomes[0].result, outcomes[1].result);
    // New files have nothing to back up.
    EXPECT_EQ(outcomes[0].result, HookSetup::Outcome::Result(HookSetup::Outcome::Changed{std::nullopt}));
    EXPECT_TRUE(namesStartingWith(home / ".claude", "settings.json.pindle-backup-").empty());
    EXPECT_EQ(outcomes[2].result, HookSetup::Outcome::Result(HookSetup::Outcome::Changed{std::nullopt}));
    // Changed without a backup path gives neither a backup nor a failure.
    EXPECT_EQ(outcomes[2].backup(), std::nullopt);
    EXPECT_EQ(outcomes[2].failure(), std::nullopt);
    EXPECT_EQ(outcomes[3].backup(), std::nullopt);

    for (Agent agent : HookSetup::agents()) EXPECT_EQ(setup.state(agent), State::current) << rawValue(agent);
    EXPECT_EQ(readFile(setup.helper), "#!/bin/sh\nexit 0\n");
    // The mode is set by the install itself.
    EXPECT_EQ(modeOf(setup.helper), 0755u);

    // Repeating the install must be a no-op; a rewrite of identical content would show up as
    // Changed.
    for (const auto& outcome : setup.change({Agent::claude, Agent::codex, Agent::antigravity}, true))
        EXPECT_EQ(outcome.result, HookSetup::Outcome::Result(HookSetup::Outcome::Unchanged{}));

    // The shared file is now asked for by its owner first, and both agents must again receive one
    // result.
    const auto removal = setup.change({Agent::claude, Agent::grok, Agent::codex, Agent::antigravity}, false);
    EXPECT_EQ(removal[1].agent, Agent::grok);
    EXPECT_EQ(removal[0].result, removal[1].result);
    for (const auto& outcome : removal) EXPECT_EQ(outcome.failure(), std::nullopt) << rawValue(outcome.agent);
    for (Agent agent : HookSetup::agents()) EXPECT_EQ(setup.state(agent), State::none) << rawValue(agent);
    // The files the connection made go with it.
    EXPECT_FALSE(fs::exists(home / ".claude/settings.json"));
    EXPECT_FALSE(fs::exists(home / ".codex/hooks.json"));
    EXPECT_TRUE(fs::exists(setup.helper)) << "removal leaves the executable in place";
}

// change does not let these errors escape: each one becomes the failure text of the agent
// concerned, in Turkish. prepareHelper called directly throws instead.
TEST(HookSetupTest, FailuresBecomeOutcomesWithTheUsersText) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    // In English: "The connection program could not be copied. File not found." The first sentence
    // is common to all copy failures, the second gives the cause.
    const std::string copyFailed = "Bağlantı programı kopyalanamadı. Dosya bulunamadı.";
    {
        // No bundled copy is given and none is installed yet, so the helper step fails for every
        // agent asked for. The missing .claude and .gemini folders show that this happens before
        // any settings are touched.
        const HookSetup setup(home.path());
        const auto outcomes = setup.change({Agent::claude, Agent::antigravity}, true);
        ASSERT_EQ(outcomes.size(), 2u);
        for (const auto& outcome : outcomes) EXPECT_EQ(outcome.failure(), copyFailed);
        EXPECT_FALSE(fs::exists(home / ".claude"));
        EXPECT_FALSE(fs::exists(home / ".gemini"));
        EXPECT_THROW(setup.prepareHelper(), std::system_error);

        // Removal needs no executable.
        EXPECT_EQ(setup.change({Agent::codex}, false)[0].result,
                  HookSetup::Outcome::Result(HookSetup::Outcome::Unchanged{}));
    }
    {
        // A bundled path that leads nowhere reads the same to the user as having no bundled path.
        const HookSetup setup(home.path(), std::nullopt, home / "no-such-app/pindle-hook");
        EXPECT_EQ(setup.change({Agent::codex}, true)[0].failure(), copyFailed);
    }
    // A refused copy names the program's folder, not a settings file.
    for (const std::errc refused : {std::errc::permission_denied, std::errc::operation_not_permitted})
        EXPECT_EQ(HookSetup::copyFailure(fs::filesystem_error("copy", home / "bin/pindle-hook", std::make_error_code(refused))),
                  "Bağlantı programı kopyalanamadı. Program klasörüne yazma izni yok.");

    // An executable already at the stable path is enough.
    writeFile(*Places::installedHook(), "#!/bin/sh\n");
    // The execute bits matter here, because this file has to pass as an installed program.
    fs::permissions(*Places::installedHook(), fs::perms(0755));
    // Still without a bundled copy, so prepareHelper can succeed only through the file just put in
    // place.
    const HookSetup setup(home.path());
    EXPECT_NO_THROW(setup.prepareHelper());
    writeFile(home / "real.json", "{}");
    fs::create_directories(home / ".claude");
    // Writing through the link would alter real.json, while replacing it would cut the link the
    // user made. Both are avoided by refusing.
    fs::create_symlink(home / "real.json", home / ".claude/settings.json");
    writeFile(home / ".codex/hooks.json", "// not JSON\n{}");
    // One request with three fates: Claude's link and Codex's invalid JSON are refused, and
    // Antigravity is still installed. A failure for one agent does not stop the next.
    const auto outcomes = setup.change({Agent::claude, Agent::codex, Agent::antigravity}, true);
    // "The settings file is a symbolic link, left untouched." The Codex text below says the same
    // of a file that is not valid JSON.
    EXPECT_EQ(outcomes[0].failure(), "Ayar dosyası bir sembolik bağ, dokunulmadı.");
    EXPECT_EQ(outcomes[0].backup(), std::nullopt);
    EXPECT_EQ(outcomes[1].failure(), "Ayar dosyası geçerli JSON değil, dokunulmadı.");
    EXPECT_EQ(outcomes[2].failure(), std::nullopt);
    EXPECT_EQ(readFile(home / "real.json"), "{}");
    EXPECT_EQ(readFile(home / ".codex/hooks.json"), "// not JSON\n{}");
}

// sync returns whether it had to write. It compares kind, bytes and mode of the destination, and
// replaces it when one of them is off.
TEST(HelperInstallTest, CopiesOnlyWhatDiffers) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    TempDir app;
    const fs::path source = app / "pindle-hook";
    const fs::path destination = home / "bin/pindle-hook";
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // ELF is one. The explicit length keeps the NUL in the string, which would otherwise end after
    // four bytes; a copy that treated the data as text would be caught.
    writeFile(source, std::string("\x7F"
                                  "ELF\0binary",
                                  10));
    // The source is 0700 and the copy must be 0755, so the mode is not carried over from the
    // source.
    fs::permissions(source, fs::perms(0700));

    EXPECT_TRUE(HelperInstall::sync(source, destination));
    EXPECT_EQ(readFile(destination), readFile(source));
    EXPECT_EQ(modeOf(destination), 0755u);

    // Same bytes and mode: nothing is written, the very file stays.
    const ino_t inode = inodeOf(destination);
    EXPECT_FALSE(HelperInstall::sync(source, destination));
    EXPECT_EQ(inodeOf(destination), inode);

    // Each row spoils the good copy that the round before it left, and sync must bring it back to
    // the same end state.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"mode 0644", [&] { fs::permissions(destination, fs::perms(0644)); }},
        {"other bytes", [&] { writeFile(destination, "old"); }},
        {"a link to the same bytes",
         [&] {
             // Read through the link, the bytes match the source exactly, so a comparison of
             // contents alone would see nothing to do. The link must still give way to a regular
             // file.
             fs::remove(destination);
             fs::create_symlink(source, destination);
         }},
        {"missing", [&] { fs::remove(destination); }},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_TRUE(HelperInstall::sync(source, destination)) << c.name;
        EXPECT_FALSE(fs::is_symlink(destination)) << c.name;
        EXPECT_EQ(readFile(destination), readFile(source)) << c.name;
        EXPECT_EQ(modeOf(destination), 0755u) << c.name;
        // The program is the folder's one entry, so no temporary file stays behind after a
        // replacement.
        EXPECT_EQ(namesIn(destination.parent_path()), std::set<std::string>{"pindle-hook"}) << c.name;
    }
    // The link case pointed the destination at the source. Its ten bytes being intact shows that
    // sync did not write through the link.
    EXPECT_EQ(readFile(source).size(), 10u);
}

TEST(HelperInstallTest, FailuresLeaveNoTemporaryFile) {
    TempDir home;
    const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    TempDir app;
    const fs::path destination = home / "bin/pindle-hook";
    // "File not found." The next check shows that a missing source is noticed before the
    // destination's folder is made.
    EXPECT_EQ(failureText([&] { HelperInstall::sync(app / "missing", destination); }), "Dosya bulunamadı.");
    EXPECT_FALSE(fs::exists(destination.parent_path()));

    // A folder in the destination's place: the rename fails and says so.
    writeFile(app / "pindle-hook", "x");
    // The inner folder makes the destination a non-empty directory, which a file cannot be renamed
    // over.
    fs::create_directories(destination / "inside");
    // A fixed mode keeps the umask of the test run from deciding this folder's permissions.
    fs::permissions(destination.parent_path(), fs::perms(0700));
    const std::string text = failureText([&] { HelperInstall::sync(app / "pindle-hook", destination); });
    // Systems differ in the error they give for this rename, so either text will do: "This is a
    // folder, not a file." or the system's own message for ENOTEMPTY.
    EXPECT_TRUE(text == "Bu bir klasör, dosya değil." ||
                text == std::generic_category().message(ENOTEMPTY))
        << text;
    EXPECT_EQ(namesIn(destination.parent_path()), std::set<std::string>{"pindle-hook"});
}

// The executable the agents run goes only into a support folder that is ours alone: into one
// that others may write, or through a link in its place, nothing is written.
TEST(HelperInstallTest, NothingGoesIntoASupportFolderOthersCouldChange) {
    // Each row prepares the support folder before the setup is built. In the last one the folder
    // itself is in order at 0700, so the refusal can come only from bin being a link.
    const struct {
        const char* name;
        std::function<void(const fs::path& support, const fs::path& elsewhere)> make;
    } cases[] = {
        {"mode 0777", [](const fs::path& support, const fs::path&) { fs::create_directories(support); fs::permissions(support, fs::perms(0777)); }},
        {"a link", [](const fs::path& support, const fs::path& elsewhere) { fs::create_directories(support.parent_path()); fs::create_directory_symlink(elsewhere, support); }},
        {"bin a link", [](const fs::path& support, const fs::path& elsewhere) { fs::create_directories(support); fs::permissions(support, fs::perms(0700)); fs::create_directory_symlink(elsewhere, support / "bin"); }},
    };
    for (const auto& c : cases) {
        TempDir home;
        const ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
        TempDir app;
        writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");
        const fs::path elsewhere = home / "elsewhere";
        fs::create_directories(elsewhere);
        // Open to everybody, so a copy through a link would succeed if it were tried. Finding the
        // folder empty afterwards therefore shows a refusal and not a failed write.
        fs::permissions(elsewhere, fs::perms(0777));
        c.make(home / "data/Pindle", elsewhere);

        const HookSetup setup(home.path(), std::nullopt, app / "pindle-hook");
        EXPECT_THROW(setup.prepareHelper(), std::exception) << c.name;
        const auto outcome = setup.change({Agent::claude}, true);
        ASSERT_EQ(outcome.size(), 1u);
        // Only the common first sentence is compared, because the cause after it varies from row
        // to row.
        EXPECT_TRUE(outcome[0].failure().value_or("").starts_with("Bağlantı programı kopyalanamadı. ")) << c.name;
        EXPECT_FALSE(fs::exists(home / ".claude")) << c.name;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
        std::error_code missing;
        EXPECT_FALSE(fs::exists(home / "data/Pindle/bin/pindle-hook", missing)) << c.name;
    }
}

// Whoever can change a folder on the way to the program every agent runs can swap it: the way
// from the home folder down is checked as well as our own folders. A folder its group may write
// is the user's alone only when that group holds the user alone.
TEST(HelperInstallTest, TheWayFromTheHomeFolderMustBeTheUsersAlone) {
    using test::Sharing;
    // "A folder on the way to the Pindle folder ..."; the end of the sentence is chosen per row
    // below.
    const std::string lead = "Pindle klasörüne giden yoldaki bir klasör ";
    const struct {
        const char* name;
        std::function<void(const fs::path& home)> make;
        // The folder named, under the home folder; nothing when the copy goes ahead.
        std::optional<std::string> refused;
        // Selects the account files the check consults, and so who belongs to the group. With the
        // default, the group has another member and mode 0775 is refused.
        Sharing sharing = Sharing::listedMember;
        // Changing an owner takes root, so these rows are skipped in an ordinary run.
        bool needsRoot = false;
    } cases[] = {
        {"all the user's", [](const fs::path&) {}, std::nullopt},
        {"0777 without the sticky bit",
         [](const fs::path& home) { fs::permissions(home / ".local/share", fs::perms(0777)); }, ".local/share"},
        {"1777, sticky", [](const fs::path& home) { fs::permissions(home / ".local/share", fs::perms(01777)); },
         std::nullopt},
        {"writable by a group with another member",
         [](const fs::path& home) { fs::permissions(home / ".local", fs::perms(0775)); }, ".local"},
        {"writable by another account's primary group",
         [](const fs::path& home) { fs::permissions(home / ".local", fs::perms(0775)); }, ".local",
         Sharing::otherPrimary},
        {"writable by a group that does not exist",
         [](const fs::path& home) { fs::permissions(home / ".local", fs::perms(0775)); }, ".local",
         Sharing::noSuchGroup},
        {"writable by the user's private group",
         [](const fs::path& home) {
             // The whole chain is 0775 and still accepted, since the account files show nobody
             // else in the group. The next row keeps those accounts but uses 0777, and is refused
             // for the write bit of others.
             fs::permissions(home, fs::perms(0775));
             fs::permissions(home / ".local", fs::perms(0775));
             fs::permissions(home / ".local/share", fs::perms(0775));
         },
         std::nullopt, Sharing::alone},
        {"writable by others beside the private group",
         [](const fs::path& home) { fs::permissions(home / ".local", fs::perms(0777)); }, ".local", Sharing::alone},
        {"the home folder itself open to all",
         [](const fs::path& home) { fs::permissions(home, fs::perms(0777)); }, ""},
        {"owned by another user",
         [](const fs::path& home) { ASSERT_EQ(::chown((home / ".local").c_str(), 54321, 54321), 0); },
         ".local", Sharing::alone, true},
        // Its owner may point it at a folder of his own, with a program of his own in it.
        {"a link of another user's in a sticky folder open to all",
         [](const fs::path& home) {
             // A sticky 01777 folder is accepted in itself, as the earlier row shows, so the
             // refusal below has to come from the link's owner.
             fs::permissions(home / ".local", fs::perms(01777));
             fs::rename(home / ".local/share", home / "share");
             fs::create_directory_symlink(home / "share", home / ".local/share");
             // lchown changes the link and not its target, so the folder it leads to remains the
             // user's own.
             ASSERT_EQ(::lchown((home / ".local/share").c_str(), 54321, 54321), 0);
         },
         ".local/share", Sharing::alone, true},
        // The user's own link, leading on through a link its owner may point elsewhere.
        {"a link of the user's to a link of another user's",
         [](const fs::path& home) {
             // The route becomes .local/share, then theirs/link, then share. The first link and
             // the final folder are the user's; the refusal names theirs/link, so links in the
             // middle of a chain are examined too.
             fs::rename(home / ".local/share", home / "share");
             fs::create_directories(home / "theirs");
             fs::create_directory_symlink(home / "share", home / "theirs/link");
             ASSERT_EQ(::lchown((home / "theirs/link").c_str(), 54321, 54321), 0);
             fs::create_directory_symlink(home / "theirs/link", home / ".local/share");
         },
         "theirs/link", Sharing::alone, true},
        {"a link on the way to a folder open to all",
         [](const fs::path& home) {
             // The link is the user's own and the fault lies in its target, yet the refusal names
             // the path on the way, .local/share, not elsewhere.
             fs::remove(home / ".local/share");
             fs::create_directories(home / "elsewhere");
             fs::permissions(home / "elsewhere", fs::perms(0777));
             fs::create_directory_symlink(home / "elsewhere", home / ".local/share");
         },
         ".local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TempDir home;
        const ScopedEnv homeVariable("HOME", home.path().c_str());
        // With XDG_DATA_HOME unset the support folder falls back to .local/share under HOME, the
        // route these rows tamper with.
        const ScopedEnv data("XDG_DATA_HOME", nullptr);
        fs::create_directories(home / ".local/share");
        // Both folders get a known mode whatever the umask, so that a row's own change is the one
        // thing that can cause a refusal.
        fs::permissions(home / ".local", fs::perms(0755));
        fs::permissions(home / ".local/share", fs::perms(0755));
        c.make(home.path());
        TempDir app;
        writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");

        HookSetup setup(home.path(), std::nullopt, app / "pindle-hook");
        setup.accounts = test::accountFiles(app.path(), c.sharing);
        // Everything after this relies on the helper lying under the altered folders; with another
        // path the refusals would prove nothing.
        ASSERT_EQ(setup.helper, home / ".local/share/Pindle/bin/pindle-hook");
        const auto outcome = setup.change({Agent::claude}, true);
        ASSERT_EQ(outcome.size(), 1u);
        if (!c.refused) {
            EXPECT_EQ(outcome[0].failure(), std::nullopt);
            EXPECT_TRUE(fs::exists(setup.helper));
            EXPECT_EQ(setup.exposedFolder(), std::nullopt);
            continue;
        }
        // An empty name stands for the home folder, which is given in full; folders below it are
        // shortened, so ".local" becomes "~/.local".
        const std::string folder = c.refused->empty() ? home.path().string() : "~/" + *c.refused;
        // What is wrong with the folder, and what puts it right.
        const std::string refusal =
            lead + (c.needsRoot ? "başka bir kullanıcının: " + folder + ". Yalnız senin klasörlerinden geçen bir yol seç."
                                : "başkalarınca yazılabilir: " + folder + ". İzinlerini daralt: chmod go-w " + folder);
        EXPECT_EQ(outcome[0].failure(), "Bağlantı programı kopyalanamadı. " + refusal);
        // exposedFolder gives the same reason without the sentence about copying, and does so
        // without an install being tried.
        EXPECT_EQ(setup.exposedFolder(), refusal);
        EXPECT_FALSE(fs::exists(home / ".claude"));
        std::error_code missing;
        EXPECT_FALSE(fs::exists(setup.helper, missing));

        // A program already there is no answer either: it may not be ours any more.
        fs::create_directories(setup.helper.parent_path());
        writeFile(setup.helper, "#!/bin/sh\n");
        fs::permissions(setup.helper, fs::perms(0755));
        // An executable at the stable path is enough elsewhere, but not when the way to it is
        // exposed: the folders are judged before the existing file is accepted.
        EXPECT_THROW(setup.prepareHelper(), std::system_error);
    }
}

// Every folder at fault is named at once, with one command that closes them all: closing the
// first must not merely bring the next to light.
TEST(HelperInstallTest, EveryExposedFolderOnTheWayIsNamedAtOnce) {
    TempDir home;
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    const ScopedEnv data("XDG_DATA_HOME", nullptr);
    fs::create_directories(home / ".local/share");
    // Both folders are 0777. The group holds the user alone, so it is the write bit of others that
    // puts them at fault.
    fs::permissions(home / ".local", fs::perms(0777));
    fs::permissions(home / ".local/share", fs::perms(0777));
    TempDir app;
    writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");
    HookSetup setup(home.path(), std::nullopt, app / "pindle-hook");
    setup.accounts = test::accountFiles(app.path(), test::Sharing::alone);
    // With more than one folder the text turns to the plural, lists them from the top down and
    // joins them in a single chmod command.
    const std::string refusal =
        "Pindle klasörüne giden yoldaki klasörler başkalarınca yazılabilir: ~/.local, ~/.local/share. "
        "İzinlerini daralt: chmod go-w ~/.local ~/.local/share";
    EXPECT_EQ(setup.exposedFolder(), refusal);
    EXPECT_EQ(setup.change({Agent::claude}, true).at(0).failure(), "Bağlantı programı kopyalanamadı. " + refusal);
    // The command given, and the way is safe.
    for (const char* folder : {".local", ".local/share"})
        fs::permissions(home / folder, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    // Taking group and other write from 0777 leaves 0755. The same setup object now reports
    // nothing, so the folders are examined afresh on each call and not remembered.
    EXPECT_EQ(setup.exposedFolder(), std::nullopt);
    EXPECT_EQ(setup.change({Agent::claude}, true).at(0).failure(), std::nullopt);
}

// Ubuntu's way: each user has a private group and a umask of 002, so every folder the user's
// programs make, the home folder's own among them, is 0775. The program is copied there.
TEST(HelperInstallTest, AHomeMadeUnderUmask002WithAPrivateGroupTakesTheProgram) {
    TempDir base;
    // A subfolder serves as home because the temporary folder was made before the umask changed
    // and need not have the mode wanted here.
    const fs::path home = base / "ayse";
    const test::ScopedUmask umask(002);
    // mkdir applies the umask: 0777 without 002 gives 0775, the mode under test, with no chmod to
    // force it.
    ASSERT_EQ(::mkdir(home.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((home / ".local").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((home / ".local/share").c_str(), 0777), 0);
    TempDir app;
    writeFile(app / "pindle-hook", "#!/bin/sh\nexit 0\n");
    {
        const ScopedEnv homeVariable("HOME", home.c_str());
        const ScopedEnv data("XDG_DATA_HOME", nullptr);
        HookSetup setup(home, std::nullopt, app / "pindle-hook");
        // The account files go beside the home folder, not inside it.
        setup.accounts = test::accountFiles(base.path(), test::Sharing::alone);
        EXPECT_NO_THROW(setup.prepareHelper());
        EXPECT_EQ(readFile(home / ".local/share/Pindle/bin/pindle-hook"), "#!/bin/sh\nexit 0\n");
        // Under this umask a file created with 0777 would end up 0775, so 0755 shows that the mode
        // is set explicitly.
        EXPECT_EQ(modeOf(home / ".local/share/Pindle/bin/pindle-hook"), 0755u);
        // Our own folders are made closed whatever the umask.
        EXPECT_EQ(modeOf(home / ".local/share/Pindle"), 0700u);
        // The user's own folder keeps its 0775: the install accepts it as it is and does not
        // tighten it.
        EXPECT_EQ(modeOf(home / ".local/share"), 0775u);
        EXPECT_EQ(setup.exposedFolder(), std::nullopt);
        const auto outcome = setup.change({Agent::claude}, true);
        EXPECT_EQ(outcome[0].failure(), std::nullopt);
        EXPECT_EQ(setup.state(Agent::claude), State::current);
    }
}
