// The fixes the app hands to the user: which one each action takes, the terminal scripts byte
// for byte, and a script run for real through a stand-in terminal and a stand-in agent tool.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

#include "RivirOzid/HookInstaller.h"
#include "onboarding/AgentActions.h"
#include "RivirOzid/AgentNeed.h"
#include "onboarding/SetupLine.h"
#include "onboarding/TerminalScript.h"
#include "platform/Terminal.h"
#include "support/PlatformFakes.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Every call the actions make, as one line each.
struct Recorder {
    // What the tool lookup answers in a test. Left unset, the agent counts as not installed.
    std::optional<std::string> tool;
    std::optional<std::string> app;
    std::vector<std::string> calls;
    // The whole requests, kept beside `calls` because a line there carries only the script's name.
    std::vector<ScriptRequest> scripts;
    // Whether a terminal takes the scripts.
    bool opens = true;

    // The callbacks hold `this`, so the Recorder has to stay alive and in place while the returned
    // AgentActions is used. The answers are read at call time: changing `tool`, `app` or `opens`
    // later also affects actions built earlier.
    AgentActions actions() {
        AgentActions a;
        // The lookup is recorded as a call of its own, so a test can check that it happens once
        // and before whatever follows.
        a.tool = [this](Agent agent) {
            calls.push_back("tool " + std::string(rawValue(agent)));
            return tool;
        };
        // Asking for the desktop app leaves no line in `calls`, so the expected lists do not
        // depend on whether or when it is asked for.
        a.desktopApp = [this](Agent) { return app; };
        a.openApp = [this](const std::string& location) { calls.push_back("app " + location); };
        a.openURL = [this](const std::string& url) { calls.push_back("url " + url); };
        a.openCodexApp = [this] { calls.push_back("codex app"); };
        // The request is recorded before the answer is given, so a refused script still shows up
        // in `calls` and `scripts`.
        a.openScript = [this](const ScriptRequest& request) {
            scripts.push_back(request);
            calls.push_back("script " + request.name);
            return opens;
        };
        return a;
    }
};

// Runs each action against a chosen mix of installed tool and desktop app and compares the
// complete call list, so an extra call fails a case as surely as a missing one.
TEST(AgentActions, EachActionTakesTheFixThatExists) {
    const std::string claudePage = AgentNeed::of(Provider::claude).page;
    const std::string grokPage = AgentNeed::of(Provider::grok).page;
    struct Case {
        SetupAction action;
        Agent agent;
        bool tool;
        bool app;
        std::string call;  // after the tool lookup; empty: nothing
    };
    // The same action can end differently by what is installed. Login for Claude gives a script
    // when the tool is there, but opens the agent's page when only the desktop app is. Install
    // opens the page even with the tool present, and connect and retest do nothing beyond the
    // lookup.
    const Case cases[] = {
        {SetupAction::approveCodex, Agent::codex, true, true, "script codex-onay"},
        {SetupAction::approveCodex, Agent::codex, false, true, "codex app"},
        // The desktop app wins over the tool.
        {SetupAction::tryIt, Agent::claude, true, true, "app /apps/agent.desktop"},
        {SetupAction::tryIt, Agent::grok, true, false, "script grok-deneme"},
        {SetupAction::tryIt, Agent::antigravity, false, false, ""},
        {SetupAction::login, Agent::claude, true, true, "script claude-giris"},
        {SetupAction::login, Agent::claude, false, true, "url " + claudePage},
        {SetupAction::install, Agent::grok, true, false, "url " + grokPage},
        {SetupAction::none, Agent::grok, false, false, "url " + grokPage},
        {SetupAction::connect, Agent::claude, true, true, ""},
        {SetupAction::retest, Agent::claude, true, true, ""},
    };
    for (const Case& c : cases) {
        // A new Recorder for each case, so no call or path carries over from the one before.
        Recorder r;
        if (c.tool) r.tool = "/bin/" + std::string(rawValue(c.agent));
        if (c.app) r.app = "/apps/agent.desktop";
        AgentAction::perform(r.actions(), c.action, c.agent);
        // The tool is looked up first in every case, even where nothing follows. For connect on
        // Claude the whole expected list is "tool claude".
        std::vector<std::string> expected{"tool " + std::string(rawValue(c.agent))};
        if (!c.call.empty()) expected.push_back(c.call);
        EXPECT_EQ(r.calls, expected) << static_cast<int>(c.action) << " " << rawValue(c.agent);
    }
}

// Checks the full ScriptRequest, where the test above sees only its name. No desktop app is set
// here, so trying an agent out has to go through its command line tool.
TEST(AgentActions, ScriptsCarryTheAgentsCommandAndMessage) {
    struct Case {
        SetupAction action;
        Agent agent;
        // Filled in the order executable, arguments, message, name. The name later becomes the
        // script's file name.
        ScriptRequest script;
    };
    // Logging in is a different command for each agent: Claude takes `auth login`, Grok takes
    // `login`, and Antigravity is started with no arguments at all.
    const Case cases[] = {
        {SetupAction::login, Agent::claude,
         {"/t/claude", {"auth", "login"}, "Claude Code girişi. Tarayıcı açılınca hesabınla onayla.",
          "claude-giris"}},
        {SetupAction::login, Agent::antigravity,
         {"/t/antigravity", {}, "Antigravity girişi. Tarayıcı açılınca hesabınla onayla.",
          "antigravity-giris"}},
        {SetupAction::login, Agent::grok,
         {"/t/grok", {"login"}, "Grok Build girişi. Tarayıcı açılınca hesabınla onayla.",
          "grok-giris"}},
        {SetupAction::tryIt, Agent::codex,
         {"/t/codex", {}, "Codex: “selam” yaz, sonra Pindle’ye bak.", "codex-deneme"}},
        {SetupAction::approveCodex, Agent::codex,
         {"/t/codex", {}, std::string(AgentAction::codexApprovalMessage()), "codex-onay"}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.tool = "/t/" + std::string(rawValue(c.agent));
        AgentAction::perform(r.actions(), c.action, c.agent);
        // Has to be an ASSERT: with no script recorded, reading `scripts[0]` below would go past
        // the end of the vector.
        ASSERT_EQ(r.scripts.size(), 1u);
        EXPECT_EQ(r.scripts[0], c.script);
    }
    // The approval text is spelled out here because the case above takes it from the same function
    // and would accept any wording.
    EXPECT_EQ(AgentAction::codexApprovalMessage(),
              "Codex şimdi hook’ları soracak. Yalnız Pindle’ninkiler varsa “2. Trust all and "
              "continue” yeter; başka hook’ların da bekliyorsa “1. Review hooks” ile yalnız "
              "pindle-hook yazanları onayla. Sonra Codex’ten /quit ile çık.");
}

// `perform` returns the command as text when openScript reports that no terminal took the script,
// and nothing otherwise. The text is meant for pasting into a shell, so it has to be quoted where
// a path needs it.
TEST(AgentActions, AScriptNoTerminalTookLeavesItsCommandForTheUser) {
    struct Case {
        SetupAction action;
        Agent agent;
        std::string tool;
        std::optional<std::string> left;  // when no terminal starts
    };
    // The space in `/opt/my tools/grok` would split the path in two, so that word is quoted while
    // `login` stays bare. A tool started without arguments leaves just its path.
    const Case cases[] = {
        {SetupAction::login, Agent::claude, "/home/u/.local/bin/claude", "/home/u/.local/bin/claude auth login"},
        {SetupAction::login, Agent::grok, "/opt/my tools/grok", "'/opt/my tools/grok' login"},
        {SetupAction::tryIt, Agent::grok, "/usr/bin/grok", "/usr/bin/grok"},
        {SetupAction::approveCodex, Agent::codex, "/usr/bin/codex", "/usr/bin/codex"},
        // Fixes that take no script have nothing to leave.
        {SetupAction::tryIt, Agent::claude, "/usr/bin/claude", std::nullopt},  // its desktop app opens
        {SetupAction::install, Agent::claude, "/usr/bin/claude", std::nullopt},
        {SetupAction::connect, Agent::claude, "/usr/bin/claude", std::nullopt},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.tool = c.tool;
        // Only Claude gets a desktop app, which is why trying it out opens that app and leaves no
        // command, while Grok's goes through a script.
        if (c.agent == Agent::claude) r.app = "/apps/claude.desktop";
        r.opens = false;
        EXPECT_EQ(AgentAction::perform(r.actions(), c.action, c.agent), c.left)
            << static_cast<int>(c.action) << " " << rawValue(c.agent);
        // Same Recorder, now with a terminal that accepts. Its lists keep growing across the two
        // calls, which does no harm since only the return value is compared.
        r.opens = true;
        EXPECT_EQ(AgentAction::perform(r.actions(), c.action, c.agent), std::nullopt) << "a terminal took it";
    }
}

TEST(AgentActions, TheCommandLineQuotesOnlyWordsTheShellWouldChange) {
    // Each case is the executable, its arguments and the line expected. A word is quoted when it
    // holds a space, a quote, `$`, `*`, a leading `~` or a non-ASCII letter as in `ayşe`, and when
    // it is empty, since a bare empty word would vanish. Signs such as `=`, `,`, `:`, `@`, `%` and
    // `+` leave a word bare.
    const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
        {"/usr/bin/claude", {"auth", "login"}, "/usr/bin/claude auth login"},
        {"/home/ayşe/bin/grok", {}, "'/home/ayşe/bin/grok'"},
        {"/x/agy", {"--flag=it's", ""}, "/x/agy '--flag=it'\\''s' ''"},
        {"/x/codex", {"$HOME", "a b", "~/x", "*"}, "/x/codex '$HOME' 'a b' '~/x' '*'"},
        {"/x/c", {"--model=gpt-5.1", "a,b:c@d%e+f"}, "/x/c --model=gpt-5.1 a,b:c@d%e+f"},
    };
    for (const auto& [executable, arguments, line] : cases)
        EXPECT_EQ(AgentAction::commandLine(executable, arguments), line);
}

// Shows which lookup serves which agent: Claude comes from its app identity, Antigravity from
// `appURL`, Codex from its identity or a fixed place, and Grok has no app.
TEST(DesktopApps, EachAgentsAppComesFromItsOwnPlace) {
    DesktopApps apps;
    std::vector<std::string> existing;
    apps.resolve = [](std::string_view identity) -> std::optional<std::string> {
        if (identity == "com.anthropic.claudefordesktop") return "/apps/claude.desktop";
        if (identity == "com.openai.codex") return "/apps/codex.desktop";
        return std::nullopt;
    };
    // Answers with a wrong path for every provider but Antigravity, so asking here on behalf of
    // another agent shows up as a failed comparison.
    apps.appURL = [](Provider provider) -> std::optional<std::string> {
        if (provider == Provider::antigravity) return "/apps/antigravity.desktop";
        return "/apps/wrong.desktop";
    };
    apps.codexFixed = {"/opt/codex/codex"};
    // Looks into `existing` by reference, so the test can make files appear between checks without
    // touching the disk.
    apps.exists = [&](const std::string& location) {
        return std::find(existing.begin(), existing.end(), location) != existing.end();
    };
    // Claude's path comes back although `existing` is still empty: a resolved Claude app is taken
    // without asking `exists`.
    EXPECT_EQ(apps.of(Agent::claude), "/apps/claude.desktop");
    EXPECT_EQ(apps.of(Agent::antigravity), "/apps/antigravity.desktop");
    EXPECT_EQ(apps.of(Agent::grok), std::nullopt);
    // Codex is treated more strictly. Its identity resolves to `/apps/codex.desktop` and a fixed
    // place is configured, but neither is in `existing`, so there is no app.
    EXPECT_EQ(apps.of(Agent::codex), std::nullopt) << "no Codex place exists";
    existing = {"/opt/codex/codex"};
    EXPECT_EQ(apps.of(Agent::codex), "/opt/codex/codex");
    // Now both Codex places exist, so the result depends on their order alone.
    existing.push_back("/apps/codex.desktop");
    EXPECT_EQ(apps.codexApp(), "/apps/codex.desktop") << "its app identity comes first";
}

// --- Script text ----------------------------------------------------------------------------

TEST(TerminalScript, QuotingKeepsEveryTextAsItIs) {
    // Inside single quotes the shell changes nothing, and only a single quote needs care: it
    // closes the quoting, adds an escaped quote and opens it again. So `it's` becomes `'it'\''s'`,
    // and the empty text becomes `''` so that it remains a word.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"$HOME `x` \"y\" \\n", "'$HOME `x` \"y\" \\n'"},
        {"Pindle’ye “selam”", "'Pindle’ye “selam”'"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(HookInstaller::quote(text), shown);
}

// Compares whole scripts, so a changed space or line break fails as well. The expected text is put
// together from a shared head and tail with the message and command lines between them.
TEST(TerminalScript, TheScriptOfEachActionByteForByte) {
    // The apostrophe and the non-ASCII letter put the `cd` line through the quoting too.
    const std::string work = "/home/ayşe/it's/terminal/deneme";
    // When the script is handed to a shell as a file argument, the first line is just a comment to
    // that shell. It counts only when the file is executed directly.
    const std::string head = "#!/bin/bash -l\n"
                             "cd '/home/ayşe/it'\\''s/terminal/deneme'\n"
                             "clear\n";
    // Follows the tool's command on lines of its own, so it runs whether the tool succeeded or
    // not. The final `read` holds the window open until the user presses Enter.
    const std::string tail =
        "printf '\\n'\n"
        "printf '%s\\n' 'Bitti. Pindle’ye dönebilirsin; bu pencereyi kapatabilirsin.'\n"
        "read -r answer\n";
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::string message;
        std::string script;
    };
    // Every word of the command is quoted here, even a plain `auth`, unlike the line left for the
    // user, which quotes only where needed. The message goes to printf as an argument of `%s` and
    // not as the format, so `$HOME` and any percent sign are printed as written.
    const Case cases[] = {
        {"/home/ayşe/.local/bin/claude", {"auth", "login"},
         AgentAction::loginMessage(Agent::claude),
         head + "printf '%s\\n' 'Claude Code girişi. Tarayıcı açılınca hesabınla onayla.'\n"
                "printf '\\n'\n"
                "'/home/ayşe/.local/bin/claude' 'auth' 'login'\n" +
             tail},
        {"/opt/grok's tools/grok", {}, AgentAction::tryMessage(Agent::grok),
         head + "printf '%s\\n' 'Grok Build: “selam” yaz, sonra Pindle’ye bak.'\n"
                "printf '\\n'\n"
                "'/opt/grok'\\''s tools/grok'\n" +
             tail},
        {"/usr/bin/codex", {}, std::string(AgentAction::codexApprovalMessage()),
         head + "printf '%s\\n' '" + std::string(AgentAction::codexApprovalMessage()) + "'\n" +
             "printf '\\n'\n'/usr/bin/codex'\n" + tail},
        {"/x/agy", {"--flag=it's"}, "Don't panic: $HOME",
         head + "printf '%s\\n' 'Don'\\''t panic: $HOME'\n"
                "printf '\\n'\n"
                "'/x/agy' '--flag=it'\\''s'\n" +
             tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalScript::text(c.executable, c.arguments, c.message, work), c.script);
}

// --- Writing and opening ----------------------------------------------------------------------

mode_t modeOf(const std::filesystem::path& path) {
    // The word `struct` is needed because a function named `stat` hides the type of the same name.
    struct stat st {};
    // A missing file gives 0, which can't match the 0700 the tests expect.
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type bits but keeps setuid, setgid and sticky along with the permissions, so
    // an unexpected special bit fails the comparison too.
    return st.st_mode & 07777;
}

TEST(TerminalScript, WritesAPrivateScriptInOneStepAndHandsItToTheLoginShell) {
    TempDir dir;
    // Nothing in the test creates this folder or its parent, so `open` has to make both.
    const std::filesystem::path folder = dir / "Pindle/terminal";
    FakeTerminal terminal;
    // A wide umask must not widen the script, a narrow one must not narrow it.
    const mode_t previous = ::umask(0);
    // The umask belongs to the whole process. The result is therefore kept and asserted only after
    // the old mask is back, so a failure here can't leave it changed for later tests.
    const bool opened = TerminalScript::open({"/bin/true", {"a"}, "ilk", "claude-giris"}, folder, terminal);
    ::umask(previous);
    ASSERT_TRUE(opened);
    const std::filesystem::path file = folder / "claude-giris.command";
    EXPECT_EQ(modeOf(file), 0700u);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "deneme"));
    // The working folder named in the script is `deneme` inside the script folder, the same one
    // checked on the line above.
    EXPECT_EQ(readFile(file), TerminalScript::text("/bin/true", {"a"}, "ilk", (folder / "deneme").string()));
    ASSERT_EQ(terminal.commands.size(), 1u);
    EXPECT_EQ(terminal.commands[0],
              (std::vector<std::string>{TerminalScript::shell(), "-l", file.string()}));

    // Again with the same name: the same file, rewritten; nothing else left in the folder.
    const mode_t narrow = ::umask(0777);
    // A mask of 0777 strips every permission from a newly created file, so the 0700 below can only
    // come from setting the mode explicitly. The folders already exist from the first call.
    ASSERT_TRUE(TerminalScript::open({"/bin/true", {"b"}, "ikinci", "claude-giris"}, folder, terminal));
    ::umask(narrow);
    EXPECT_EQ(modeOf(file), 0700u);
    EXPECT_NE(readFile(file).find("'/bin/true' 'b'"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared. A
    // leftover temporary file would appear as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"claude-giris.command", "deneme"}));
}

TEST(TerminalScript, FailsWithoutAFolderOrATerminal) {
    TempDir dir;
    // With an ordinary file at that path the folder can't be created, so `open` has to give up
    // before it reaches the terminal.
    writeFile(dir / "blocked", "a file where the folder would go");
    FakeTerminal terminal;
    EXPECT_FALSE(TerminalScript::open({"/bin/true", {}, "m", "x"}, dir / "blocked", terminal));
    EXPECT_TRUE(terminal.commands.empty());

    // Here the folder is usable and only the terminal refuses; `open` has to pass that refusal on
    // to its caller.
    terminal.starts = false;
    EXPECT_FALSE(TerminalScript::open({"/bin/true", {}, "m", "x"}, dir / "ok", terminal));
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // The old value is copied before anything is changed, because the pointer from getenv may stop
    // being valid once the environment is modified. An empty optional removes the variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is removed again and not left behind empty. With two
    // objects for the same name, the later one is undone first, which brings back the original
    // value.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object. The tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TerminalScript, TheShellIsTheUsersPosixLoginShellElseBash) {
    // The value of SHELL and the shell expected for it. Anything but an absolute path to an
    // existing POSIX shell falls back to `/bin/bash`.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/bin/sh", "/bin/sh"},
        {"/bin/bash", "/bin/bash"},
        {std::nullopt, "/bin/bash"},
        {"sh", "/bin/bash"},                    // not a path
        {"/usr/bin/fish", "/bin/bash"},         // not a POSIX shell
        {"/nowhere/zsh", "/bin/bash"},          // not there
    };
    for (const auto& [login, shell] : cases) {
        ScopedEnv env("SHELL", login);
        EXPECT_EQ(TerminalScript::shell(), shell) << login.value_or("(unset)");
    }
}

TEST(Terminal, EachEmulatorIsGivenTheCommandItsOwnWay) {
    // The space in the last word shows that the command travels as separate arguments: it must
    // arrive as one word and unquoted.
    const std::vector<std::string> command{"/bin/sh", "-l", "/x/a b.command"};
    // The flags are chosen by the program's file name. A name that isn't known, such as `myterm`,
    // gets `-e`, while kitty and xdg-terminal-exec take the command with no flag before it.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/usr/bin/x-terminal-emulator", {"-e"}}, {"/usr/bin/gnome-terminal", {"--"}},
        {"/usr/bin/xfce4-terminal", {"-x"}},      {"/usr/bin/kitty", {}},
        {"/usr/bin/wezterm", {"start", "--"}},    {"/home/u/bin/myterm", {"-e"}},
        {"/usr/bin/xdg-terminal-exec", {}},       {"/usr/bin/kgx", {"--"}},
        {"/usr/bin/ptyxis", {"--new-window", "--"}},
    };
    for (const auto& [program, flags] : cases) {
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), flags.begin(), flags.end());
        expected.insert(expected.end(), command.begin(), command.end());
        EXPECT_EQ(terminalCommand(program, command), expected);
    }
    // Cleared first, so the default order is seen whatever the machine running the test has set.
    ScopedEnv unset("TERMINAL", std::nullopt);
    const std::vector<std::string> first{"xdg-terminal-exec", "x-terminal-emulator"};
    const std::vector<std::string> candidates = terminalCandidates();
    // Guards the reads of the first three entries below.
    ASSERT_GE(candidates.size(), 3u);
    EXPECT_EQ(std::vector(candidates.begin(), candidates.begin() + 2), first);
    EXPECT_EQ(terminalCandidates()[2], "ptyxis") << "today's GNOME default before the older ones";
    for (const char* current : {"kgx", "ptyxis", "qterminal", "lxterminal", "tilix", "konsole", "xfce4-terminal"})
        EXPECT_NE(std::find(terminalCandidates().begin(), terminalCandidates().end(), current), terminalCandidates().end())
            << current;
    // The user's own choice goes in third, after the two desktop-wide launchers and ahead of
    // `ptyxis`, which held that place while TERMINAL was unset.
    ScopedEnv chosen("TERMINAL", "foot");
    EXPECT_EQ(terminalCandidates()[2], "foot");
}

// --- A script run for real ----------------------------------------------------------------------

void writeProgram(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, text);
    // Replaces the file's mode with 0700. Without the execute bit the file could not be started as
    // a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Waits up to 10 seconds, 400 rounds of 25 ms. An empty file doesn't count yet, since a program
// may have created it without having written anything.
bool waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 400; ++i) {
        if (std::filesystem::exists(path) && !readFile(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The whole path in one run: `open` writes the script, the system terminal starts the emulator
// found on PATH, that runs the login shell with the script, and the script runs the tool. Each
// program leaves a record that the test reads afterwards.
TEST(TerminalScript, RunsTheToolInTheWorkingFolderThroughTheDesktopsTerminal) {
    TempDir dir;
    const std::filesystem::path bin = dir / "bin";
    // The space and the apostrophe make the run fail unless the script quotes the tool's path
    // correctly.
    const std::filesystem::path tools = dir / "to ol's";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(tools);
    const std::filesystem::path toolRecord = dir / "tool.txt";
    const std::filesystem::path terminalRecord = dir / "terminal.txt";
    // The agent tool writes where it ran and what it was given, one line each.
    writeProgram(tools / "claude",
                 "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                     toolRecord.string() + ".part' && mv '" + toolRecord.string() + ".part' '" +
                     toolRecord.string() + "'\n");
    // The terminal runs what follows -e without a window; the script's closing wait reads the
    // end of its input.
    writeProgram(bin / "x-terminal-emulator",
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + terminalRecord.string() +
                     ".part' && mv '" + terminalRecord.string() + ".part' '" +
                     terminalRecord.string() + "'\n[ \"$1\" = -e ] || exit 2\nshift\nexec \"$@\" </dev/null >/dev/null 2>&1\n");

    // The test's folder comes first, so its `x-terminal-emulator` is found ahead of an installed
    // one. The system folders stay because the small programs call `mv`.
    ScopedEnv path("PATH", (bin.string() + ":" + test::systemPath()).c_str());
    // Fixes the shell, so the terminal's record below can be compared word for word.
    ScopedEnv shell("SHELL", "/bin/sh");
    const std::filesystem::path folder = dir / "Pindle/terminal";
    auto terminal = systemTerminal();
    ASSERT_TRUE(TerminalScript::open(
        {(tools / "claude").string(), {"auth", "login", "it's “tırnak”"},
         AgentAction::loginMessage(Agent::claude), "claude-giris"},
        folder, *terminal));

    // The tool may still be running when `open` returns, so its record is waited for. It is
    // renamed into place when complete and can't be read half written.
    ASSERT_TRUE(waitForFile(toolRecord));
    // The first line is the folder the tool ran in, then one line for each argument. The last
    // argument keeps its apostrophe, space and curly quotes as a single word.
    EXPECT_EQ(readFile(toolRecord), (folder / "deneme").string() + "\nauth\nlogin\nit's “tırnak”\n");
    ASSERT_TRUE(waitForFile(terminalRecord));
    EXPECT_EQ(readFile(terminalRecord),
              "-e\n/bin/sh\n-l\n" + (folder / "claude-giris.command").string() + "\n");
}

}  // namespace
}  // namespace pindle
