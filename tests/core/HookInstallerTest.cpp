/*
 * Pins down the exact bytes HookInstaller writes into and cuts out of the agents' JSON
 * configurations, and how those edits reach the disk. The hand-written tables and helpers at the
 * top describe the expected entries independently of the installer, and most install expectations
 * are built from them. The first tests treat installing and removing as plain text-to-text
 * functions; the corpus tests run both over fixture files. The apply tests then work in temporary
 * folders and check contents, modes and the names left in the folder, since backups, the one-time
 * copy and temporary files are part of the behaviour. The last part calls ConfigFile::replace
 * directly to check how it handles a file that changed in between.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "InstallerTestSupport.h"
#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/HookInstaller.h"
#include "RivirOzid/InstallerError.h"

using namespace pindle;
using namespace pindle::test;
namespace fs = std::filesystem;

namespace {

// The space in the folder name matters: a command holding this path unquoted would be split into
// two words by the shell.
const std::string helperPath = "/home/dev/Library/Application Support/Pindle/bin/pindle-hook";

// One entry as the agents must receive it, written out by hand.
std::string entry(const std::string& quotedHelper, const std::string& agent, const std::string& event,
                  int timeout, const std::string& matcher = "") {
    // The members stand in alphabetical order (command, timeout, type, and hooks before matcher),
    // because the comparisons are byte for byte. The helper text goes in without JSON escaping, so
    // a caller must pass a path that needs none; the test with a quote in the path therefore
    // spells out its expected text itself.
    std::string text = "{\"hooks\":[{\"command\":\"" + quotedHelper + " " + agent + " " + event +
                       "\",\"timeout\":" + std::to_string(timeout) + ",\"type\":\"command\"}]";
    // An empty matcher means the member is absent altogether, not present with an empty string.
    if (!matcher.empty()) text += ",\"matcher\":\"" + matcher + "\"";
    return text + "}";
}

// One expected hook: the event, its timeout and its matcher. An empty matcher stands for an event
// that is installed without one.
struct Expected {
    std::string event;
    int timeout;
    std::string matcher;
};

// The row order is part of the expectation: it is compared with events() and decides the member
// order in hooksBody. It is not alphabetical, so sorting the rows would break both.
const std::vector<Expected> claudeEntries = {
    {"SessionStart", 5, ""},
    {"UserPromptSubmit", 5, ""},
    {"PostToolUse", 5, ""},
    {"Stop", 600, ""},
    {"SessionEnd", 3, ""},
    {"PermissionRequest", 600, ""},
    {"Notification", 5, "permission_prompt|agent_needs_input|elicitation_dialog"},
    {"PreToolUse", 600, "AskUserQuestion"},
    {"MessageDisplay", 2, ""},
};
// No row has a matcher here, and Interrupt stands last. When an event is already present in a
// file, the rest must still be added in this order.
const std::vector<Expected> codexEntries = {
    {"SessionStart", 5, ""}, {"UserPromptSubmit", 5, ""},    {"PostToolUse", 5, ""}, {"Stop", 600, ""},
    {"SessionEnd", 3, ""},   {"PermissionRequest", 600, ""}, {"Interrupt", 3, ""},
};

// The members of the "hooks" object a fresh install writes, in install order.
std::string hooksBody(const std::string& quotedHelper, const std::string& agent) {
    // Joins the entries with commas but without the surrounding braces, so that a test can place
    // the result in a new hooks object or inside an existing one.
    std::string body;
    // Any name other than "claude" selects the Codex table.
    for (const auto& e : agent == "claude" ? claudeEntries : codexEntries) {
        if (!body.empty()) body += ",";
        body += "\"" + e.event + "\":[" + entry(quotedHelper, agent, e.event, e.timeout, e.matcher) + "]";
    }
    return body;
}

// Tells whether whole can be made from part by insertions alone. It walks whole once and moves on
// in part at each match: for part "ac" and whole "abc", at goes 0, 1, 1, 2 and the answer is true.
// An empty part always matches. It says nothing about where the insertions stand.
bool isSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

// Our group for an event, as a user-visible value.
nlohmann::json ownGroup(const Expected& e, const std::string& agent) {
    // The extra brace level around the three pairs makes "hooks" an array holding one object;
    // without it the value would be the object itself. Since this is compared as parsed JSON,
    // member order and spacing do not matter here, unlike in entry().
    nlohmann::json group = {{"hooks",
                             {{{"command", HookInstaller::quote(helperPath) + " " + agent + " " + e.event},
                               {"timeout", e.timeout},
                               {"type", "command"}}}}};
    if (!e.matcher.empty()) group["matcher"] = e.matcher;
    return group;
}

}  // namespace

// Inside single quotes a POSIX shell expands nothing, so $HOME and backticks pass through
// unchanged. A single quote cannot be escaped there: it becomes '\'' which closes the string, adds
// an escaped quote and opens it again. The empty text must still give '' or the word would vanish
// from the command line.
TEST(HookInstallerTest, QuotesForAPosixShell) {
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/pindle-hook", "'/usr/bin/pindle-hook'"},
        {"", "''"},
        {"/Users/o'brien/a b/$HOME`x`", "'/Users/o'\\''brien/a b/$HOME`x`'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(HookInstaller::quote(c.text), c.quoted) << c.text;
}

// Comparing whole vectors catches a missing or extra event as well as a changed order.
TEST(HookInstallerTest, EventsPerAgentInInstallOrder) {
    std::vector<std::string> claude, codex;
    for (const auto& e : claudeEntries) claude.push_back(e.event);
    for (const auto& e : codexEntries) codex.push_back(e.event);
    EXPECT_EQ(HookInstaller::events(Agent::claude), claude);
    EXPECT_EQ(HookInstaller::events(Agent::codex), codex);
}

TEST(HookInstallerTest, NewConfigurationIsOneCompactSortedLine) {
    const HookInstaller installer("/h/pindle-hook");
    // The same string serves as the command argument, as the key to the expected table and,
    // through agentFromRaw, as the enum value, so the three have to agree.
    for (const std::string agent : {"claude", "codex"}) {
        EXPECT_EQ(installer.installing("{}", *agentFromRaw(agent)),
                  "{\"hooks\":{" + hooksBody("'/h/pindle-hook'", agent) + "}}")
            << agent;
    }
    // A quote in the path, non-ASCII and slashes: shell quoting inside JSON escaping, "/" and
    // UTF-8 written as they are.
    const HookInstaller odd("/Users/o'brien/Ağ/pindle-hook");
    const std::string text = odd.installing("{}", Agent::codex);
    // Two layers of escaping meet here. Shell quoting turns the quote in the path into '\'' and
    // JSON then doubles the backslash, giving '\\'' in the file. The raw literal shows those file
    // bytes as they are.
    EXPECT_NE(
        text.find(
            R"({"command":"'/Users/o'\\''brien/Ağ/pindle-hook' codex Stop","timeout":600,"type":"command"})"),
        std::string::npos)
        << text;
}

// New text goes directly before the closing bracket, and whitespace already standing there stays
// in front of it. In the first case the newline after 1 is kept, so the comma opens the next line.
// Reformatting would touch bytes that belong to the user.
TEST(HookInstallerTest, InsertionsStandGluedToTheClosingBrackets) {
    const HookInstaller installer("/h/pindle-hook");
    const std::string q = "'/h/pindle-hook'";
    const auto codex = [&](const std::string& event, int timeout) {
        return entry(q, "codex", event, timeout);
    };
    // The last two cases mix both kinds of insertion: the event that is present gets its group at
    // the end of its own array, with a comma only if the array already has an element, and the
    // missing events follow at the end of the hooks object in install order.
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"members before hooks get a comma", "{\n  \"a\": 1\n}\n",
         "{\n  \"a\": 1\n,\"hooks\":{" + hooksBody(q, "codex") + "}}\n"},
        {"empty hooks object gets no comma", "{ \"hooks\" : { } }",
         "{ \"hooks\" : { " + hooksBody(q, "codex") + "} }"},
        {"existing empty event array", "{\"hooks\": {\"Stop\": [ ]}}",
         "{\"hooks\": {\"Stop\": [ " + codex("Stop", 600) + "],\"SessionStart\":[" +
             codex("SessionStart", 5) + "],\"UserPromptSubmit\":[" + codex("UserPromptSubmit", 5) +
             "],\"PostToolUse\":[" + codex("PostToolUse", 5) + "],\"SessionEnd\":[" + codex("SessionEnd", 3) +
             "],\"PermissionRequest\":[" + codex("PermissionRequest", 600) + "],\"Interrupt\":[" +
             codex("Interrupt", 3) + "]}}"},
        {"existing event array with a group", "{\"hooks\":{\"Interrupt\":[\n  {\"hooks\":[]}\n]}}",
         "{\"hooks\":{\"Interrupt\":[\n  {\"hooks\":[]}\n," + codex("Interrupt", 3) + "],\"SessionStart\":[" +
             codex("SessionStart", 5) + "],\"UserPromptSubmit\":[" + codex("UserPromptSubmit", 5) +
             "],\"PostToolUse\":[" + codex("PostToolUse", 5) + "],\"Stop\":[" + codex("Stop", 600) +
             "],\"SessionEnd\":[" + codex("SessionEnd", 3) + "],\"PermissionRequest\":[" +
             codex("PermissionRequest", 600) + "]}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(installer.installing(c.input, Agent::codex), c.output) << c.name;
}

// Removal works entry by entry. A group that loses its last entry is cut whole, while the event's
// array stays even when empty. A group that still holds a foreign entry keeps its other members,
// such as the matcher.
TEST(HookInstallerTest, RemovalCutsOnlyThisSystemsEntries) {
    const std::string own = R"({"command":"'/x/pindle-hook' claude Stop","timeout":600,"type":"command"})";
    // The same helper without shell quotes and with the members in another order, which must be
    // recognised as ours too.
    const std::string bare = R"({"type":"command","command":"/x/pindle-hook claude Stop"})";
    const std::string foreign = R"({"type":"command","command":"notify-send done"})";
    const std::string ownGroupText = "{\"hooks\":[" + own + "]}";
    const std::string foreignGroup = "{\"hooks\":[" + foreign + "]}";
    // The cases fix which separator goes with a cut. Before a remaining element, the cut runs up
    // to that element, so "own , foreign" becomes "foreign". After the last remaining one it
    // starts at the comma, so the space in "foreign ,\n own" survives as "foreign ]". When nothing
    // remains, the whitespace next to the brackets stays.
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"only group", "{\"hooks\":{\"Stop\":[" + ownGroupText + "]}}", "{\"hooks\":{\"Stop\":[]}}"},
        {"all groups keep brackets and outer whitespace",
         "{\"hooks\": {\"Stop\": [\n    " + ownGroupText + ",\n    " + ownGroupText + "\n  ]}}",
         "{\"hooks\": {\"Stop\": [\n    \n  ]}}"},
        {"middle group of three, pretty",
         "{\"hooks\": {\"Stop\": [\n    " + foreignGroup + ",\n    " + ownGroupText + ",\n    " +
             foreignGroup + "\n  ]}}",
         "{\"hooks\": {\"Stop\": [\n    " + foreignGroup + ",\n    " + foreignGroup + "\n  ]}}"},
        {"first group of two", "{\"hooks\":{\"Stop\":[" + ownGroupText + " , " + foreignGroup + "]}}",
         "{\"hooks\":{\"Stop\":[" + foreignGroup + "]}}"},
        {"own entry before a foreign one keeps the matcher",
         "{\"hooks\":{\"PreToolUse\":[{\"hooks\":[" + own + ", " + foreign + "],\"matcher\":\"m\"}]}}",
         "{\"hooks\":{\"PreToolUse\":[{\"hooks\":[" + foreign + "],\"matcher\":\"m\"}]}}"},
        {"own entries around a foreign one",
         "{\"hooks\":{\"Stop\":[{\"hooks\":[" + own + "," + bare + "," + foreign + " ,\n" + own + "]}]}}",
         "{\"hooks\":{\"Stop\":[{\"hooks\":[" + foreign + " ]}]}}"},
        {"any event name, several events",
         "{\"hooks\":{\"Custom\":[" + ownGroupText + "],\"Stop\":[" + foreignGroup + "," + ownGroupText +
             "]}}",
         "{\"hooks\":{\"Custom\":[],\"Stop\":[" + foreignGroup + "]}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(HookInstaller::removing(c.input), c.output) << c.name;
    // The second fixture holds the expected result of the first, so the two must be changed
    // together.
    EXPECT_EQ(HookInstaller::removing(installerFixture("mixed-groups.json")),
              installerFixture("mixed-groups.removed.json"));
}

// The helper must be the program that is run, and its file name must match in full. A mention as
// an argument, a longer name such as pindle-hooks, or a command that is not a string does not
// count. Nor is a group removed just because its hooks array is already empty.
TEST(HookInstallerTest, RemovalLeavesForeignLookalikesAlone) {
    // Several inputs have an unexpected shape: a number or string in place of a group, or an
    // object or array where the other is expected. Removal passes over these and returns the text
    // unchanged instead of throwing.
    const std::string inputs[] = {
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"echo pindle-hook claude Stop"}]}]}})",
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"/opt/not-pindle-hook-x claude"}]}]}})",
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"'/x/pindle-hooks' claude Stop"}]}]}})",
        R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":["/x/pindle-hook claude"]}]}]}})",
        R"({"hooks":{"Stop":[{"hooks":[]},{"matcher":"/x/pindle-hook x"},"/x/pindle-hook x",7]}})",
        R"({"hooks":{"Stop":{"hooks":[{"command":"/x/pindle-hook claude Stop"}]}}})",
        R"({"hooks":[{"hooks":[{"command":"/x/pindle-hook claude Stop"}]}]})",
        "  {\"model\" : \"opus\"}\n",
        "{}",
    };
    for (const auto& input : inputs) EXPECT_EQ(HookInstaller::removing(input), input);
}

TEST(HookInstallerTest, RefusesWhatIsNotStrictJsonOrNotTheExpectedShape) {
    // A hundred thousand nested arrays, properly closed, so that depth is the sole reason for the
    // refusal. Code that recurses once per level could run out of stack on such a text.
    std::string deep = "{\"a\":";
    for (int i = 0; i < 100000; ++i) deep += "[";
    for (int i = 0; i < 100000; ++i) deep += "]";
    deep += "}";
    // Syntax errors stop both directions, but a wrongly shaped hooks member stops just the
    // install, which would have to write into it; removal finds nothing of ours there. The
    // explicit length 10 in the NUL case keeps the bytes after the NUL, since without it the
    // string would end after "{}" and be valid. In the UTF-8 case, C3 opens a two-byte sequence
    // that 28 cannot continue.
    const struct {
        const char* name;
        std::string text;
        std::string installText;  // empty when the install succeeds
        std::string removeText;   // empty when the removal succeeds
    } cases[] = {
        {"comment", installerFixture("comment.json"), notJsonText, notJsonText},
        {"byte-order mark", installerFixture("bom.json"), notJsonText, notJsonText},
        {"trailing comma", installerFixture("trailing-comma.json"), notJsonText, notJsonText},
        {"top-level array", installerFixture("top-array.json"), invalidConfigText, invalidConfigText},
        {"top-level string", "\"{}\"", invalidConfigText, invalidConfigText},
        {"empty text", "", notJsonText, notJsonText},
        {"NUL after the object", std::string("{}\0{\"x\":1}", 10), notJsonText, notJsonText},
        {"invalid UTF-8", "{\"a\":\"\xC3\x28\"}", notJsonText, notJsonText},
        {"number out of range", "{\"a\":1e999}", notJsonText, notJsonText},
        {"nesting too deep", deep, notJsonText, notJsonText},
        {"event member not an array", R"({"hooks":{"Stop":{}}})", invalidConfigText, ""},
        {"hooks an array", R"({"hooks":[]})", invalidConfigText, ""},
        {"hooks a string", R"({"hooks":"x}"})", invalidConfigText, ""},
    };
    const HookInstaller installer(helperPath);
    for (const auto& c : cases) {
        // Installing depends on the agent and is tried for both; removing takes no agent, so it is
        // checked once per case below.
        for (Agent agent : {Agent::claude, Agent::codex}) {
            if (c.installText.empty()) {
                EXPECT_NO_THROW(installer.installing(c.text, agent)) << c.name;
            } else {
                EXPECT_EQ(failureText([&] { installer.installing(c.text, agent); }), c.installText) << c.name;
            }
        }
        if (c.removeText.empty()) {
            // Success here means the text comes back unchanged, as none of these cases holds an
            // entry of ours.
            EXPECT_EQ(HookInstaller::removing(c.text), c.text) << c.name;
        } else {
            EXPECT_EQ(failureText([&] { HookInstaller::removing(c.text); }), c.removeText) << c.name;
        }
    }
}

// The check is a text search, not a parse: a file that is not JSON still counts when it holds the
// name. Bytes that are not UTF-8 give false even though the name is there.
TEST(HookInstallerTest, IsInstalledLooksForTheExecutableName) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        bool installed;
    } cases[] = {
        {"mentions it", "{\"x\":\"/a/pindle-hook\"}", true},
        {"not JSON but mentions it", "pindle-hook", true},
        {"no mention", installerFixture("pretty4-other-hooks.json"), false},
        {"not UTF-8", "pindle-hook \xFF", false},
    };
    for (const auto& c : cases) {
        writeFile(dir / c.name, c.bytes);
        EXPECT_EQ(HookInstaller::isInstalled(dir / c.name), c.installed) << c.name;
    }
    // A missing file and a folder both answer false instead of throwing, so a caller need not test
    // for them first.
    EXPECT_FALSE(HookInstaller::isInstalled(dir / "missing"));
    EXPECT_FALSE(HookInstaller::isInstalled(dir.path()));
}

// Every realistic configuration, for both file formats.
class HookInstallerCorpusTest : public ::testing::TestWithParam<std::tuple<const char*, Agent>> {};

// Six fixtures times two agents give twelve runs of each corpus test, so each file is also tried
// with the event set of the agent it may not come from.
INSTANTIATE_TEST_SUITE_P(Corpus, HookInstallerCorpusTest,
                         ::testing::Combine(::testing::Values("compact.json", "pretty2-env.json",
                                                              "pretty4-other-hooks.json", "codex-hooks.json",
                                                              "crlf-tabs.json", "unicode-escapes.json"),
                                            ::testing::Values(Agent::claude, Agent::codex)));

TEST_P(HookInstallerCorpusTest, InstallOnlyAddsTheEntriesTheAgentNeeds) {
    const auto [name, agent] = GetParam();
    const std::string agentName(rawValue(agent));
    const std::string original = installerFixture(name);
    const HookInstaller installer(helperPath);

    const std::string installed = installer.installing(original, agent);
    EXPECT_TRUE(isSubsequence(original, installed)) << "a byte of the user's file was changed or dropped";

    // Builds the expected value from the user's own JSON. For an event that is not there yet,
    // operator[] creates a null and push_back turns it into an array; for one that is, the new
    // group comes after the user's groups.
    nlohmann::json expected = nlohmann::json::parse(original);
    if (!expected.contains("hooks")) expected["hooks"] = nlohmann::json::object();
    for (const auto& e : agent == Agent::claude ? claudeEntries : codexEntries)
        expected["hooks"][e.event].push_back(ownGroup(e, agentName));
    EXPECT_EQ(nlohmann::json::parse(installed), expected);

    // Installing over an installed text must change nothing, or repeated installs would pile up
    // duplicate entries.
    EXPECT_EQ(installer.installing(installed, agent), installed);
    // The removed text need not equal the original, because arrays the install added stay behind
    // empty, as in "Stop":[]. It must therefore lie between the two: nothing of the user's lost,
    // and nothing there that the install had not written.
    const std::string removed = HookInstaller::removing(installed);
    EXPECT_TRUE(isSubsequence(original, removed));
    EXPECT_TRUE(isSubsequence(removed, installed));
    EXPECT_EQ(HookInstaller::removing(removed), removed);
    EXPECT_EQ(removed.find("/pindle-hook'"), std::string::npos);
}

// Follows one file through install, repeated install and removal. Unlike the text-only removal,
// this must give back the exact original bytes, which takes the one-time copy kept beside the
// file.
TEST_P(HookInstallerCorpusTest, InstallThenRemoveGivesBackTheOriginalBytes) {
    const auto [name, agent] = GetParam();
    TempDir home;
    const fs::path file = home / (agent == Agent::claude ? ".claude/settings.json" : ".codex/hooks.json");
    const std::string original = installerFixture(name);
    writeFile(file, original);
    // A mode other than the 0600 of the backup and the copy, so the checks below can tell a kept
    // mode from a newly chosen one.
    fs::permissions(file, fs::perms(0644));
    const HookInstaller installer(helperPath);

    // The result names the backup made before the change. An empty result means that nothing was
    // written.
    const auto backup = installer.apply(file, agent, true);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(
        std::regex_match(backup->filename().string(),
                         std::regex(file.filename().string() + R"(\.pindle-backup-\d{13}-[0-9A-F]{8})")))
        << *backup;
    EXPECT_EQ(backup->parent_path(), file.parent_path());
    EXPECT_EQ(readFile(*backup), original);
    EXPECT_EQ(modeOf(*backup), 0600u);
    const fs::path copy = HookInstaller::originalCopy(file);
    EXPECT_EQ(copy.filename().string(), file.filename().string() + ".pindle-original");
    // The copy holds the text with our entries taken out, not simply the bytes found. Otherwise,
    // restoring it after an install over an older one would bring those entries back.
    EXPECT_EQ(readFile(copy), HookInstaller::removing(original));
    EXPECT_EQ(modeOf(copy), 0600u);
    const std::string installed = readFile(file);
    EXPECT_EQ(installed, installer.installing(original, agent));
    // The user's file keeps the mode the user gave it.
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_TRUE(HookInstaller::isInstalled(file));

    // A second install finds nothing to do and writes nothing.
    const auto before = namesIn(file.parent_path());
    EXPECT_EQ(installer.apply(file, agent, true), std::nullopt);
    EXPECT_EQ(readFile(file), installed);
    EXPECT_EQ(namesIn(file.parent_path()), before);

    const auto removalBackup = installer.apply(file, agent, false);
    ASSERT_TRUE(removalBackup);
    // Removal makes a backup of its own, holding the installed state as it was just before the
    // change.
    EXPECT_EQ(readFile(*removalBackup), installed);
    EXPECT_EQ(readFile(file), original);
    // The one-time copy has done its work once the removal is complete, and must go so that the
    // next install can take a new one.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(namesStartingWith(file.parent_path(), file.filename().string() + ".pindle-backup-").size(), 2u);
    EXPECT_EQ(namesIn(file.parent_path()).size(), 3u) << "only the file and two backups";
}

// Removal takes away only a file the install made and nobody else wrote to since.
TEST(HookInstallerApplyTest, AFileWeCreatedGoesAwayAtRemovalWithNothingLeftBeside) {
    const HookInstaller installer(helperPath);
    struct Case {
        const char* name;
        const char* relative;
        Agent agent;
        std::optional<std::string> before;  // the user's file before the install
        bool userAddsASetting;
        bool fileGoes;
    };
    // The first two cases differ from the third in just one respect: whether a file was there
    // before. An empty object written by the user has to stay, though it carries no settings. In
    // the fourth, the file came from the install but now holds something of the user's, so it
    // stays as well.
    const Case cases[] = {
        {"Claude Code, no file", ".claude/settings.json", Agent::claude, std::nullopt, false, true},
        {"Codex, no file", ".codex/hooks.json", Agent::codex, std::nullopt, false, true},
        {"Codex, the user's own empty object", ".codex/hooks.json", Agent::codex, "{}", false, false},
        {"Codex, no file, the user wrote to it", ".codex/hooks.json", Agent::codex, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        TempDir home;
        const fs::path file = home / c.relative;
        const std::string name = file.filename().string();
        if (c.before) writeFile(file, *c.before);
        const auto installed = installer.apply(file, c.agent, true);
        ASSERT_TRUE(installed) << c.name;
        if (!c.before) {
            // Nothing to back up: the install names the file itself.
            EXPECT_EQ(*installed, file) << c.name;
            EXPECT_EQ(readFile(file), installer.installing("{}", c.agent)) << c.name;
            // The one-time copy is written even though there was no file to copy, so both names
            // must be present.
            EXPECT_EQ(namesIn(file.parent_path()), (std::set<std::string>{name, name + ".pindle-original"})) << c.name;
        }
        std::string edited = readFile(file);
        if (c.userAddsASetting) {
            // Position 1 is just after the opening brace. The trailing comma is valid because the
            // hooks member follows.
            edited.insert(1, "\"theirs\":1,");
            writeFile(file, edited);
        }

        const auto removed = installer.apply(file, c.agent, false);
        ASSERT_TRUE(removed) << c.name;
        EXPECT_FALSE(fs::exists(HookInstaller::originalCopy(file))) << c.name;
        if (c.fileGoes) {
            // When the file itself goes away there is no backup to name, so the result is the path
            // of the configuration.
            EXPECT_EQ(*removed, file) << c.name;
            EXPECT_TRUE(namesIn(file.parent_path()).empty()) << c.name << ": no file, copy or backup";
        } else {
            EXPECT_EQ(readFile(*removed), edited) << c.name;
            // An untouched file gets its earlier bytes back, here "{}". An edited one has our
            // entries cut from its present text, which keeps the new setting but also leaves the
            // empty event arrays.
            EXPECT_EQ(readFile(file), c.userAddsASetting ? HookInstaller::removing(edited) : *c.before) << c.name;
        }
    }
}

TEST(HookInstallerApplyTest, RemovalWithNothingToRemoveWritesNothing) {
    TempDir home;
    const fs::path file = home / ".codex/hooks.json";
    const HookInstaller installer(helperPath);
    // With no configuration at all, removal must not even create the folder, as the next check
    // shows.
    EXPECT_EQ(installer.apply(file, Agent::codex, false), std::nullopt);
    EXPECT_FALSE(fs::exists(file.parent_path()));

    // A one-time copy left without a configuration stays.
    writeFile(HookInstaller::originalCopy(file), "{\"a\":1}");
    EXPECT_EQ(installer.apply(file, Agent::codex, false), std::nullopt);
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"hooks.json.pindle-original"});

    const std::string foreignOnly = installerFixture("codex-hooks.json");
    writeFile(file, foreignOnly);
    EXPECT_EQ(installer.apply(file, Agent::codex, false), std::nullopt);
    EXPECT_EQ(readFile(file), foreignOnly);
    // The two names are the configuration and the copy left from the step above, so no backup was
    // made for a removal that changed nothing.
    EXPECT_EQ(namesIn(file.parent_path()).size(), 2u);
}

TEST(HookInstallerApplyTest, OneTimeCopyIsWrittenOnlyWhenThereIsNone) {
    TempDir home;
    const fs::path file = home / ".claude/settings.json";
    const fs::path copy = HookInstaller::originalCopy(file);
    const HookInstaller installer(helperPath);
    writeFile(file, "{\"model\":\"opus\"}");
    // A copy whose content differs from the configuration, as if left by an earlier install. The
    // install must not overwrite it.
    writeFile(copy, "{\"model\":\"older\"}");

    ASSERT_TRUE(installer.apply(file, Agent::claude, true));
    EXPECT_EQ(readFile(copy), "{\"model\":\"older\"}");
    // The copy does not match what is there now, so removal splices instead of restoring it.
    ASSERT_TRUE(installer.apply(file, Agent::claude, false));
    // Splicing leaves the hooks object with empty arrays, so the result is not the plain
    // {"model":"opus"} from the start. The copy is deleted below although it was not used.
    EXPECT_EQ(readFile(file),
              HookInstaller::removing(installer.installing("{\"model\":\"opus\"}", Agent::claude)));
    EXPECT_FALSE(fs::exists(copy));

    // After a completed removal the next install keeps a new copy of what it found.
    const std::string afterRemoval = readFile(file);
    ASSERT_TRUE(installer.apply(file, Agent::claude, true));
    EXPECT_EQ(readFile(copy), HookInstaller::removing(afterRemoval));
}

TEST(HookInstallerApplyTest, ChangesMadeAfterTheInstallSurviveTheRemoval) {
    TempDir home;
    const fs::path file = home / ".claude/settings.json";
    const std::string original = installerFixture("pretty2-env.json");
    writeFile(file, original);
    const HookInstaller installer(helperPath);
    ASSERT_TRUE(installer.apply(file, Agent::claude, true));

    std::string edited = readFile(file);
    // An edit near the top, far from the inserted hooks. It makes the file differ from what the
    // install wrote, so restoring the copy would lose the new setting.
    edited.insert(1, "\n  \"theme\": \"light\",");
    writeFile(file, edited);
    ASSERT_TRUE(installer.apply(file, Agent::claude, false));
    EXPECT_EQ(readFile(file), HookInstaller::removing(edited));
    EXPECT_NE(readFile(file).find("\"theme\": \"light\""), std::string::npos);
    EXPECT_FALSE(fs::exists(HookInstaller::originalCopy(file)));
}

TEST(HookInstallerApplyTest, RefusedFilesStayByteIdentical) {
    const std::string settings = installerFixture("pretty2-env.json");
    // An installed text for the removal cases. Without entries of ours, removal would have nothing
    // to do and the refusal would not be reached.
    const std::string installedBefore = HookInstaller(helperPath).installing(settings, Agent::claude);
    const struct {
        const char* name;
        // Runs when the parent folder exists but the file does not, so each case can create a
        // file, a link or a folder under that name.
        std::function<void(const fs::path&)> setUp;
        bool install;
        std::string text;
    } cases[] = {
        {"comment", [](const fs::path& f) { writeFile(f, installerFixture("comment.json")); }, true,
         notJsonText},
        {"byte-order mark", [](const fs::path& f) { writeFile(f, installerFixture("bom.json")); }, true,
         notJsonText},
        {"byte-order mark, removal",
         [&](const fs::path& f) { writeFile(f, "\xEF\xBB\xBF" + installedBefore); }, false, notJsonText},
        {"top-level array", [](const fs::path& f) { writeFile(f, installerFixture("top-array.json")); }, true,
         invalidConfigText},
        {"symbolic link",
         [&](const fs::path& f) {
             // The target is a valid configuration, so the link itself is the reason for the
             // refusal.
             writeFile(f.parent_path() / "real.json", settings);
             fs::create_symlink("real.json", f);
         },
         true, unsafePathText},
        {"dangling symbolic link", [](const fs::path& f) { fs::create_symlink("nowhere.json", f); }, true,
         unsafePathText},
        // Tests run as the superuser, who may write any file: the refusal rests on the mode.
        {"read-only file",
         [&](const fs::path& f) {
             writeFile(f, settings);
             fs::permissions(f, fs::perms(0444));
         },
         true, noPermissionText},
        {"read-only file, removal",
         [&](const fs::path& f) {
             writeFile(f, installedBefore);
             fs::permissions(f, fs::perms(0444));
         },
         false, noPermissionText},
        {"folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }, true,
         "Bu bir klasör, dosya değil."},
    };
    for (const auto& c : cases) {
        TempDir home;
        const fs::path file = home / ".claude/settings.json";
        fs::create_directories(file.parent_path());
        c.setUp(file);
        const auto before = namesIn(file.parent_path());
        const auto link = fs::is_symlink(file) ? fs::read_symlink(file) : fs::path();
        // symlink_status does not follow links, so for a link or a folder no bytes are recorded;
        // those are compared in their own branches below.
        const std::string bytes = fs::is_regular_file(fs::symlink_status(file)) ? readFile(file) : "";
        const auto mode = modeOf(file);

        EXPECT_EQ(failureText([&] { HookInstaller(helperPath).apply(file, Agent::claude, c.install); }),
                  c.text)
            << c.name;
        EXPECT_EQ(namesIn(file.parent_path()), before) << c.name << ": no backup, copy or temporary file";
        EXPECT_EQ(modeOf(file), mode) << c.name;
        if (!link.empty()) {
            EXPECT_EQ(fs::read_symlink(file), link) << c.name;
            // fs::exists follows the link, so the dangling case skips this content check.
            if (fs::exists(file)) {
                EXPECT_EQ(readFile(file), settings) << c.name;
            }
        } else if (fs::is_directory(file)) {
            EXPECT_EQ(namesIn(file), std::set<std::string>{"inside"}) << c.name;
        } else {
            EXPECT_EQ(readFile(file), bytes) << c.name;
        }
    }
}

TEST(HookInstallerApplyTest, AConfigurationOfAbsurdSizeIsRefusedUnread) {
    TempDir home;
    const fs::path file = home / ".claude/settings.json";
    fs::create_directories(file.parent_path());
    // Sparse: eight gigabytes that take no room, and would take all memory to read.
    writeFile(file, "{}");
    // The value is 8 * 2^30 = 8,589,934,592 bytes. The shift is done on uintmax_t because the
    // result does not fit in a 32-bit int.
    fs::resize_file(file, std::uintmax_t{8} << 30);
    // Asks just for some error text, not a particular one; what counts is that the file keeps its
    // size and nothing appears beside it.
    EXPECT_FALSE(failureText([&] { HookInstaller(helperPath).apply(file, Agent::claude, true); }).empty());
    EXPECT_EQ(fs::file_size(file), std::uintmax_t{8} << 30);
    EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"settings.json"});
}

TEST(HookInstallerApplyTest, ReplacementRefusesToOverwriteAChangeMadeMeanwhile) {
    TempDir dir;
    const fs::path file = dir / "settings.json";
    const fs::path target = dir / "elsewhere.json";
    // The third argument of replace is what the caller believes the file holds, with nullopt for
    // no file. Each case breaks that belief in a different way. The link case points at a target
    // with exactly the expected bytes, so comparing contents alone would not notice the change.
    const struct {
        const char* name;
        std::function<void()> now;  // what the file holds when the switch comes
        std::optional<std::string> expected;
    } cases[] = {
        {"other bytes", [&] { writeFile(file, "{\"b\":2}"); }, std::string("{\"a\":1}")},
        {"created meanwhile", [&] { writeFile(file, "{\"b\":2}"); }, std::nullopt},
        {"deleted meanwhile", [] {}, std::string("{\"a\":1}")},
        {"became a link",
         [&] {
             writeFile(target, "{\"a\":1}");
             fs::create_symlink(target, file);
         },
         std::string("{\"a\":1}")},
    };
    for (const auto& c : cases) {
        // Both names are cleared before each case. The error code overload fits because either may
        // be absent, and removing a link leaves its target in place.
        std::error_code ignored;
        fs::remove(file, ignored);
        fs::remove(target, ignored);
        c.now();
        const auto before = namesIn(dir.path());
        const std::string bytes = fs::exists(fs::symlink_status(file)) ? readFile(file) : "";
        EXPECT_EQ(failureText([&] { ConfigFile::replace(file, "{\"new\":true}", c.expected); }),
                  concurrentText)
            << c.name;
        // The folder listing must match too, so a refused replacement may not leave a temporary
        // file behind.
        EXPECT_EQ(namesIn(dir.path()), before) << c.name;
        if (fs::exists(fs::symlink_status(file))) {
            EXPECT_EQ(readFile(file), bytes) << c.name;
        }
    }

    // Unchanged: replaced whole, by a new file with the old one's mode.
    for (const mode_t mode : {0664, 0644, 0600, 0640}) {
        fs::remove(file);
        writeFile(file, "{\"a\":1}");
        fs::permissions(file, fs::perms(mode));
        ConfigFile::replace(file, "{\"new\":true}", std::string("{\"a\":1}"));
        EXPECT_EQ(readFile(file), "{\"new\":true}");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    // A file made anew is private.
    fs::remove(file);
    ConfigFile::replace(file, "{\"new\":true}", std::nullopt);
    EXPECT_EQ(modeOf(file), 0600u);
    // elsewhere.json is still there from the link case, the last one in the table; apart from
    // that, the replacements must have left nothing.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"elsewhere.json", "settings.json"}));
}

TEST(HookInstallerApplyTest, NewFilesHaveMode0600WhateverTheUmask) {
    // The last mask also takes away the owner's write bit: a file requested as 0600 would come out
    // as 0400, and a folder requested as 0700 as 0500. The modes must therefore be set explicitly
    // and not just passed at creation.
    for (const mode_t mask : {0000, 0002, 0277}) {
        TempDir home;
        const fs::path file = home / ".codex/hooks.json";
        // The umask belongs to the whole process, so the old value is put back before the checks;
        // a failed ASSERT leaves the test at once and would otherwise carry the mask into later
        // tests.
        const mode_t previous = ::umask(mask);
        const auto backup = HookInstaller(helperPath).apply(file, Agent::codex, true);
        ::umask(previous);
        ASSERT_TRUE(backup);
        // No file existed before, so the returned path is the configuration itself and not a
        // separate backup.
        for (const auto& path : {file, *backup, HookInstaller::originalCopy(file)})
            EXPECT_EQ(modeOf(path), 0600u) << path << " umask " << mask;
        // The agent keeps its login beside it.
        EXPECT_EQ(modeOf(home / ".codex"), 0700u) << " umask " << mask;
    }
}
