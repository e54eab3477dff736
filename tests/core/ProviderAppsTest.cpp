/*
 * Checks the table that ties each agent's desktop apps to their Linux identities, and the lookups
 * built on it. The AppIdentity tests cover the folders searched for desktop entries, the rows
 * picked by provider and role, and the reading of entry files. The ProviderApps tests then ask
 * where an app is, which page and icon belong to a provider, and which agents count as installed.
 * Lookups get the folders, home and PATH as arguments, so temporary folders stand in for the real
 * system, except for the system-wide tool folders, for which one test is skipped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/ProviderApps.h"
#include "RivirOzid/ToolLocation.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// The default body is a minimal entry, enough for lookups that only ask whether the file is there.
void entry(const fs::path& path, const std::string& body = "[Desktop Entry]\nType=Application\n") {
    test::writeFile(path, body);
}

// The permissions are replaced, not added to, so calling this again for the same path turns a
// read-only tool into an executable one.
void tool(const fs::path& path, bool executable = true) {
    test::writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
}

// A system-wide install on this machine would answer before the test's own folders.
bool systemWide(const char* name) {
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"})
        if (ToolLocation::isExecutable(std::string(folder) + "/" + name)) return true;
    return false;
}

}  // namespace

TEST(AppIdentityTest, ApplicationFolders) {
    // The data home comes first, then the data dirs in their order, each with /applications added.
    // A missing value takes the XDG default. "rel" is not absolute, so the default below the home
    // is used; ":x:/b:" splits into "", "x", "/b" and "", of which only /b remains. An empty list
    // of dirs counts as unset.
    const struct {
        const char* name;
        std::optional<std::string> dataHome, dataDirs;
        Strings folders;
    } cases[] = {
        {"defaults", std::nullopt, std::nullopt,
         {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"set", "/d", "/a:/b", {"/d/applications", "/a/applications", "/b/applications"}},
        {"relative and empty entries ignored", "rel", ":x:/b:", {"/h/.local/share/applications", "/b/applications"}},
        {"empty dirs take the default", "/d", "", {"/d/applications", "/usr/local/share/applications",
                                                    "/usr/share/applications"}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(AppIdentity::applicationFolders("/h", row.dataHome, row.dataDirs), row.folders) << row.name;
}

TEST(AppIdentityTest, EveryAppHasALinuxIdentity) {
    std::set<std::string_view> ids;
    // The loop variable must be a reference: the check of find below compares addresses, and a
    // copy would never match.
    for (const AppIdentity::App& app : AppIdentity::table()) {
        // insert reports false for an id already in the set, so two rows with the same bundle id
        // fail here.
        EXPECT_TRUE(ids.insert(app.bundleID).second) << app.bundleID;
        EXPECT_FALSE(app.desktopIDs.empty()) << app.bundleID;
        // The next test takes front() of this list, which would be undefined on an empty one.
        EXPECT_FALSE(app.windowClasses.empty()) << app.bundleID;
        EXPECT_FALSE(app.executables.empty()) << app.bundleID;
        EXPECT_EQ(AppIdentity::find(app.bundleID), &app);
    }
    EXPECT_EQ(AppIdentity::find("com.example.none"), nullptr);
}

// The rules that once kept their own lists of the agents' apps now pick rows of the table by
// provider and role; each case is what the rule's own list said.
TEST(AppIdentityTest, EachRuleReadsWhatItsOwnListSaid) {
    using Views = std::vector<std::string_view>;
    // The views point into the rows of the table, so nothing is copied. The order of the rows is
    // kept, and since the cases compare vectors, reordering the table can fail them.
    const auto ids = [](const std::vector<const AppIdentity::App*>& apps) {
        Views out;
        for (const AppIdentity::App* app : apps) out.push_back(app->bundleID);
        return out;
    };
    // Only the first window class of a row is compared; further ones are not covered here.
    const auto classes = [](const std::vector<const AppIdentity::App*>& apps) {
        Views out;
        for (const AppIdentity::App* app : apps) out.push_back(app->windowClasses.front());
        return out;
    };
    // The result points into the strings passed in, so they must outlive it. That is why the Codex
    // paths and both app rows are kept in locals: views of a temporary would dangle.
    const auto views = [](const Strings& strings) { return Views(strings.begin(), strings.end()); };
    // The apps ProviderIcons looks up itself: those outside the provider table's rows.
    const auto ownIcons = [](Provider provider) {
        // roles is a set of bits, and an app without the providerRow bit is one that the provider
        // table does not list.
        Views out;
        for (const AppIdentity::App* app : AppIdentity::apps(provider))
            if (!(app->roles & AppIdentity::providerRow)) out.push_back(app->bundleID);
        return out;
    };
    const std::optional<ProviderApps::AppRow> antigravity = ProviderApps::appRow(Provider::antigravity);
    const std::optional<ProviderApps::AppRow> grok = ProviderApps::appRow(Provider::grok);
    // ASSERT leaves the test at once, which matters because the cases below dereference both rows.
    ASSERT_TRUE(antigravity && grok);
    const Strings codexPaths = AgentNeed::codexAppPaths();

    // The cases show that the roles are independent: the ChatGPT app hosts sessions and so appears
    // under the held stop, yet for Codex only the window class "Codex" opens session links. The
    // icon lists of Antigravity and Grok are empty because all their apps belong to provider rows,
    // whose identifiers and paths are checked further down.
    const struct {
        const char* rule;
        Views read;
        Views listed;
    } cases[] = {
        {"held stop: desktop apps never released", ids(AppIdentity::withRole(AppIdentity::hostsSessions)),
         {"com.anthropic.claudefordesktop", "com.openai.chat", "com.openai.codex", "com.google.antigravity"}},
        {"held stop: their window classes", classes(AppIdentity::withRole(AppIdentity::hostsSessions)),
         {"Claude", "ChatGPT", "Codex", "Antigravity"}},
        {"real message: Claude's window",
         classes(AppIdentity::apps(Provider::claude, AppIdentity::opensSessionLinks)), {"Claude"}},
        {"real message: every other agent's window",
         classes(AppIdentity::apps(Provider::codex, AppIdentity::opensSessionLinks)), {"Codex"}},
        {"icons: Claude", ownIcons(Provider::claude), {"com.anthropic.claudefordesktop"}},
        {"icons: Codex", ownIcons(Provider::codex), {"com.openai.chat", "com.openai.codex"}},
        {"icons: Antigravity", ownIcons(Provider::antigravity), {}},
        {"icons: Grok", ownIcons(Provider::grok), {}},
        {"try it and known install: Claude's app", AppIdentity::bundleIDs(Provider::claude),
         {"com.anthropic.claudefordesktop"}},
        {"agent need: Codex app identities", AgentNeed::codexAppIdentities(), {"com.openai.chat", "com.openai.codex"}},
        {"agent need: Codex app path", views(codexPaths), {"/opt/ChatGPT/chatgpt", "/usr/lib/chatgpt/chatgpt"}},
        {"provider row: Antigravity's identifiers", antigravity->bundleIDs, {"com.google.antigravity"}},
        {"provider row: Antigravity's paths", views(antigravity->paths),
         {"/opt/Antigravity/antigravity", "/usr/share/antigravity/antigravity"}},
        {"provider row: Grok's identifiers", grok->bundleIDs, {"ai.x.grok", "ai.x.GrokApp", "com.xai.grok"}},
        {"provider row: Grok's paths", views(grok->paths),
         {"/opt/Grok/grok-desktop", "/usr/lib/grok-desktop/grok-desktop"}},
    };
    for (const auto& row : cases) EXPECT_EQ(row.read, row.listed) << row.rule;
    // The counterpart of the icon cases: Claude and Codex have apps in the table but no provider
    // row.
    EXPECT_FALSE(ProviderApps::appRow(Provider::claude).has_value());
    EXPECT_FALSE(ProviderApps::appRow(Provider::codex).has_value());
    // These are command-line tools inside an app's own install folder, and only Codex has them.
    EXPECT_EQ(AppIdentity::carriedTools(Provider::codex),
              (Strings{"/opt/ChatGPT/resources/codex-cli/bin/codex", "/usr/lib/chatgpt/resources/codex-cli/bin/codex",
                       "/opt/Codex/resources/codex", "/usr/lib/codex-desktop/resources/codex"}));
    for (Provider provider : {Provider::claude, Provider::antigravity, Provider::grok})
        EXPECT_TRUE(AppIdentity::carriedTools(provider).empty()) << rawValue(provider);
    // Every place an app is looked for is a Linux one.
    for (const AppIdentity::App& app : AppIdentity::table())
        for (const std::string& program : AppIdentity::programs(app)) {
            EXPECT_TRUE(program.starts_with("/opt/") || program.starts_with("/usr/")) << program;
            // ".app" is the suffix of a macOS bundle, which would never exist at a Linux path.
            EXPECT_EQ(program.find(".app"), std::string::npos) << program;
        }
}

TEST(AppIdentityTest, DesktopEntryAndItsValues) {
    test::TempDir dir;
    const Strings folders{(dir / "first").string(), (dir / "second").string()};
    // Neither folder has been created yet: a missing folder is skipped like one without a match.
    EXPECT_EQ(AppIdentity::desktopEntry("com.openai.chat", folders), std::nullopt);
    entry(dir / "second/chatgpt.desktop");
    entry(dir / "first/com.openai.chat.desktop");
    // Folders rank above ids.
    EXPECT_EQ(AppIdentity::desktopEntry("com.openai.chat", folders), (dir / "first/com.openai.chat.desktop").string());
    EXPECT_EQ(AppIdentity::desktopEntry("com.example.none", folders), std::nullopt);
    // The name fits an entry of the Codex app, but it is a folder, so the lookup must test for a
    // file and not just for existence.
    fs::create_directories(dir / "first/codex-desktop.desktop");
    EXPECT_EQ(AppIdentity::desktopEntry("com.openai.codex", folders), std::nullopt) << "a folder is no entry";

    const fs::path file = dir / "x.desktop";
    // Each line before the right one is a trap: a comment, the same key in an action group, and a
    // translated Icon[tr]. The wanted line has spaces around key and value, which are trimmed, and
    // the later group repeats Exec with y, so a reader that ignored groups would go wrong.
    entry(file, "# Icon=comment\n[Desktop Action new]\nIcon=action\n[Desktop Entry]\nName=X\n"
                "Icon[tr]=yerel\n  Icon = chatgpt-icon \nExec=x\n[Other]\nExec=y\n");
    EXPECT_EQ(AppIdentity::entryValue(file.string(), "Icon"), "chatgpt-icon");
    EXPECT_EQ(AppIdentity::entryValue(file.string(), "Exec"), "x");
    EXPECT_EQ(AppIdentity::entryValue(file.string(), "Comment"), std::nullopt);
    EXPECT_EQ(AppIdentity::entryValue((dir / "missing.desktop").string(), "Icon"), std::nullopt);
    // Written on another system: lines end in CR LF, and a value never runs into the next line.
    EXPECT_EQ(AppIdentity::entryValueIn("[Desktop Entry]\r\nExec=\r\nIcon=crlf\r\n", "Exec"), "");
    EXPECT_EQ(AppIdentity::entryValueIn("[Desktop Entry]\r\nExec=\r\nIcon=crlf\r\n", "Icon"), "crlf");
}

TEST(ProviderAppsTest, AppLocation) {
    test::TempDir dir;
    const Strings folders{(dir / "apps").string()};
    // With no entries yet, no provider has a location, which shows that the later results come
    // from the files written here.
    for (Provider provider : allProviders) EXPECT_EQ(ProviderApps::appLocation(provider, folders), std::nullopt);
    entry(dir / "apps/antigravity.desktop");
    entry(dir / "apps/ai.x.GrokApp.desktop");
    entry(dir / "apps/com.xai.grok.desktop");
    // Claude's and Codex's apps are never looked up here, whatever is installed.
    entry(dir / "apps/chatgpt.desktop");
    entry(dir / "apps/claude-desktop.desktop");
    EXPECT_EQ(ProviderApps::appLocation(Provider::claude, folders), std::nullopt);
    EXPECT_EQ(ProviderApps::appLocation(Provider::codex, folders), std::nullopt);
    EXPECT_EQ(ProviderApps::appLocation(Provider::antigravity, folders), (dir / "apps/antigravity.desktop").string());
    // Two Grok entries exist at this point, and the one whose id comes first in the provider's row
    // wins: ai.x.GrokApp stands before com.xai.grok.
    EXPECT_EQ(ProviderApps::appLocation(Provider::grok, folders), (dir / "apps/ai.x.GrokApp.desktop").string());
    entry(dir / "apps/ai.x.grok.desktop");
    // ai.x.grok is first in the row, so adding it changes the answer although the other entries
    // are still there.
    EXPECT_EQ(ProviderApps::appLocation(Provider::grok, folders), (dir / "apps/ai.x.grok.desktop").string());
}

TEST(ProviderAppsTest, UsagePagesAndResourceIcons) {
    EXPECT_EQ(ProviderApps::usagePage(Provider::claude), "https://claude.ai/settings/usage");
    EXPECT_EQ(ProviderApps::usagePage(Provider::codex), "https://chatgpt.com/codex/settings/usage");
    // Providers without a known page give nullopt, not an empty string, so a caller can tell that
    // there is nothing to open.
    EXPECT_EQ(ProviderApps::usagePage(Provider::antigravity), std::nullopt);
    EXPECT_EQ(ProviderApps::usagePage(Provider::grok), std::nullopt);
    EXPECT_EQ(ProviderApps::resourceIcon(Provider::grok), "grok-icon.png");
    for (Provider provider : {Provider::claude, Provider::codex, Provider::antigravity})
        EXPECT_EQ(ProviderApps::resourceIcon(provider), std::nullopt);
}

TEST(ProviderAppsTest, InstalledSet) {
    // The sets below are compared exactly, so any one of the four tools found outside the
    // temporary folders would add a provider and fail the test.
    if (systemWide("claude") || systemWide("codex") || systemWide("agy") || systemWide("grok"))
        GTEST_SKIP() << "an agent's tool is installed system-wide here";
    test::TempDir dir;
    const std::string home = (dir / "home").string();
    const fs::path onPath = dir / "path";
    const std::string path = onPath.string();
    const Strings folders{(dir / "apps").string()};
    using Set = std::set<Provider>;
    // Neither the home, the PATH folder nor the apps folder exists yet, and that gives an empty
    // set, not an error.
    EXPECT_EQ(ProviderApps::installed(home, path, folders), Set{});

    tool(onPath / "agy", false);
    EXPECT_EQ(ProviderApps::installed(home, path, folders), Set{}) << "not executable";
    tool(onPath / "agy");
    // This folder is not on the PATH passed in: Grok is also looked for in its own place below the
    // home.
    tool(home + "/.grok/bin/grok");
    EXPECT_EQ(ProviderApps::installed(home, path, folders), (Set{Provider::antigravity, Provider::grok}));
    // Being installed and having a known install are separate questions: both tools were found
    // just now, yet for these two providers the second answer is false.
    for (Provider provider : {Provider::antigravity, Provider::grok})
        EXPECT_FALSE(ProviderApps::hasKnownInstall(provider, home, path, folders));

    // Claude through its desktop app alone; Codex through the ChatGPT app alone.
    entry(dir / "apps/claude-desktop.desktop");
    entry(dir / "apps/chatgpt.desktop");
    EXPECT_TRUE(ProviderApps::hasKnownInstall(Provider::claude, home, path, folders));
    EXPECT_TRUE(ProviderApps::hasKnownInstall(Provider::codex, home, path, folders));
    // The desktop entries alone add Claude and Codex, since no tool of theirs has been written
    // yet.
    EXPECT_EQ(ProviderApps::installed(home, path, folders),
              (Set{Provider::claude, Provider::codex, Provider::antigravity, Provider::grok}));
    // With both entries gone, what follows can rest only on the tools.
    fs::remove(dir / "apps/claude-desktop.desktop");
    fs::remove(dir / "apps/chatgpt.desktop");
    tool(onPath / "codex");
    // The executable on the PATH is enough for Codex without any app, while Claude, now with
    // neither, is no longer known.
    EXPECT_TRUE(ProviderApps::hasKnownInstall(Provider::codex, home, path, folders));
    EXPECT_FALSE(ProviderApps::hasKnownInstall(Provider::claude, home, path, folders));
}
