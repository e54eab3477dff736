// Each probe against small stand-in tools of the test's own, found where the real tools are
// looked for (the test's home folder), checking the figures, the log lines and the dump.
// An optimising GCC takes the optional and string members of the case tables below, copied
// out of a brace-initialised array, for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RivirOzid/ClaudeUsage.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/ToolLocation.h"
#include "ToolScripts.h"
#include "limits/Probes.h"
#include "support/AccountFiles.h"
#include "support/HostileFiles.h"
#include "support/LoopbackPort.h"
#include "support/NestedJson.h"
#include "support/FussyCodex.h"
#include "support/TempDir.h"

using namespace pindle;
namespace fs = std::filesystem;
using Kind = LimitError::Kind;

namespace {

Date at(const char* iso) { return *parseISODate(iso); }
const Date now = at("2026-05-01T10:00:00Z");

class ProbesTest : public ::testing::Test {
protected:
    ProbesTest() {
        home = dir / "home";
        fs::create_directories(home);
        setting.home = home.string();
        setting.path = (dir / "bin").string();
        setting.log = dir / "state/limits.log";
        setting.claudeDump = dir / "state/claude-usage.txt";
        setting.workFolder = dir / "support/usage-probe";
        setting.claudeState = home / ".claude.json";
        setting.codexHome = home / ".codex";
        setting.appVersion = "geliştirme";
        setting.zone = "Europe/Istanbul";
        setting.now = [] { return now; };
    }

    // An executable script at `path` that first records its arguments, working folder and
    // input lines beside itself.
    void tool(const fs::path& path, const std::string& body) {
        const std::string record = (path.parent_path() / (path.filename().string() + ".seen")).string();
        test::writeFile(path, "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"pwd:$PWD\"; } > '" +
                                  record + "'\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string seen(const fs::path& path) {
        return test::readFile(path.parent_path() / (path.filename().string() + ".seen"));
    }
    // The log's messages, without their time stamps and providers.
    std::vector<std::string> logged(Provider provider) {
        std::vector<std::string> messages;
        if (!fs::exists(setting.log)) return messages;
        std::istringstream lines(test::readFile(setting.log));
        const std::string prefix = " " + std::string(rawValue(provider)) + " ";
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(prefix);
            EXPECT_EQ(at, 20u) << line;
            if (at != std::string::npos) messages.push_back(line.substr(at + prefix.size()));
        }
        return messages;
    }
    static std::string withoutDuration(std::string message) {
        return std::regex_replace(message, std::regex("in [0-9]+\\.[0-9]s"), "in Ns");
    }

    test::TempDir dir;
    fs::path home;
    Probes::Setting setting;
};

AgentLimits limitsOf(const ProbeResult& result) {
    EXPECT_TRUE(std::holds_alternative<AgentLimits>(result));
    return std::holds_alternative<AgentLimits>(result) ? std::get<AgentLimits>(result) : AgentLimits{};
}

}  // namespace

// --- Claude --------------------------------------------------------------------------------

TEST_F(ProbesTest, ClaudeReadsTheUsageText) {
    const fs::path claude = home / ".local/bin/claude";
    tool(claude, "echo 'Current session: 12% used · resets 3pm'\necho 'Current week (all models): 40% used'\n");
    const AgentLimits limits = limitsOf(Probes::claude(setting));
    EXPECT_EQ(limits.session, (LimitWindow{12, at("2026-05-01T12:00:00Z"), "3pm"}));
    EXPECT_EQ(limits.weekly->used, 40);
    EXPECT_EQ(limits.source, "claude /usage");
    EXPECT_FALSE(limits.problem);
    std::string expected;
    for (const std::string& argument : ClaudeUsage::arguments()) expected += "arg:" + argument + "\n";
    EXPECT_EQ(seen(claude), expected + "pwd:" + setting.workFolder.string() + "\n");
    EXPECT_EQ(std::vector<std::string>{withoutDuration(logged(Provider::claude).at(0))},
              std::vector<std::string>{"ok via cli in Ns: session=12.0 weekly=40.0"});
    EXPECT_FALSE(fs::exists(setting.claudeDump));
}

TEST_F(ProbesTest, ClaudeFailuresAndTheCacheFallback) {
    const std::string snapshot =
        R"({"oauthAccount":{"accountUuid":"a"},"cachedUsageUtilization":{"accountUuid":"a","fetchedAtMs":1000000,
            "utilization":{"five_hour":{"utilization":30},"seven_day":{"utilization":60}}}})";
    const struct {
        const char* name;
        std::optional<std::string> body;  // none: no tool at all
        bool cache;
        LimitError error;
        std::vector<std::string> log;
    } cases[] = {
        {"no tool, no cache", std::nullopt, false, LimitError::of(Kind::missingCLI),
         {"cli missing", "no cache either: Claude Code yok"}},
        {"no tool, a cache", std::nullopt, true, LimitError::of(Kind::missingCLI),
         {"cli missing", "fallback to Claude Code cache from 1970-01-01T00:16:40Z"}},
        {"no output", "exit 1\n", false, LimitError::other("Claude Code çıktı vermedi (1)"),
         {"cli failed in Ns exit=1: Claude Code çıktı vermedi (1) | ", "no cache either: Claude Code çıktı vermedi (1)"}},
        {"signed out, with a cache", "echo 'Not logged in · Please run /login'\n", true,
         LimitError::of(Kind::cliSignedOut),
         {"cli failed in Ns exit=0: Claude Code CLI oturumu kapalı | Not logged in · Please run /login ⏎ ",
          "fallback to Claude Code cache from 1970-01-01T00:16:40Z"}},
    };
    for (const auto& row : cases) {
        fs::remove_all(home);
        fs::remove(setting.log);
        fs::create_directories(home);
        if (row.body) tool(home / ".local/bin/claude", *row.body);
        if (row.cache) test::writeFile(setting.claudeState, snapshot);
        const ProbeResult result = Probes::claude(setting);
        if (row.cache) {
            const AgentLimits limits = limitsOf(result);
            EXPECT_EQ(limits.session->used, 30) << row.name;
            EXPECT_EQ(limits.source, "Claude Code önbelleği") << row.name;
            const LimitProblem texts = Limits::describe(row.error, Provider::claude);
            EXPECT_EQ(limits.problem, texts.problem) << row.name;
            EXPECT_EQ(limits.hint, texts.hint) << row.name;
        } else {
            EXPECT_EQ(result, ProbeResult(row.error)) << row.name;
        }
        std::vector<std::string> messages;
        for (const std::string& message : logged(Provider::claude)) messages.push_back(withoutDuration(message));
        EXPECT_EQ(messages, row.log) << row.name;
    }
}

TEST_F(ProbesTest, ClaudeKeepsAnUnreadableAnswerMasked) {
    // printf writes the escape and the override (U+202E) itself.
    tool(home / ".local/bin/claude", "echo 'Hello ada@example.com, bob@example.org'\n"
                                     "printf 'Mys\\033[31mtery\\342\\200\\256\\n'\nexit 3\n");
    EXPECT_EQ(Probes::claude(setting), ProbeResult(LimitError::of(Kind::unrecognised)));
    EXPECT_EQ(test::readFile(setting.claudeDump), "Hello <e-posta>, <e-posta>\nMys?[31mtery?\n");
    struct stat info {};
    ASSERT_EQ(stat(setting.claudeDump.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The log carries the tail unmasked; the log itself masks addresses.
    EXPECT_EQ(withoutDuration(logged(Provider::claude).at(0)),
              "cli failed in Ns exit=3: Çıktı tanınmadı | Hello <e-posta>, <e-posta> ⏎ Mys?[31mtery? ⏎ ");
}

TEST_F(ProbesTest, ClaudeWithAnApiKeyFallsBackToTheCache) {
    const fs::path answer = fs::path(PINDLE_SHARED_FIXTURES) / "agent-hooks/claude-2.1.346/usage.api-key.stream.jsonl";
    tool(home / ".local/bin/claude", "cat '" + answer.string() + "'\n");
    EXPECT_EQ(Probes::claude(setting), ProbeResult(LimitError::of(Kind::apiKey)));
}

// What a finished run gives, whatever ended it: the run's own facts decide before the text.
TEST_F(ProbesTest, ClaudeRunsThatEndedBadly) {
    const std::string report =
        R"({"type":"result","usage_report":{"rate_limits":{"limits":[{"kind":"session","percent":64}]}}})";
    const struct {
        const char* name;
        ToolRun run;
        ProbeResult result;
        std::string logged;
    } cases[] = {
        {"timed out, though it said not logged in", {"Not logged in\n", -9, true, 25.04},
         LimitError::of(Kind::timedOut), "cli failed in 25.0s exit=-9: Claude Code yanıt vermedi | Not logged in ⏎ "},
        {"timed out after a complete report", {report + "\n", -9, true, 25.0}, AgentLimits{},
         "ok via cli in 25.0s: session=64.0 weekly=-"},
        {"could not be started", {"", -1, false, 0}, LimitError::other("Claude Code çıktı vermedi (-1)"),
         "cli failed in 0.0s exit=-1: Claude Code çıktı vermedi (-1) | "},
        {"nothing but blanks", {" \n\n", 0, false, 1.26}, LimitError::other("Çıktı boş"),
         "cli failed in 1.3s exit=0: Çıktı boş |   ⏎  ⏎ "},
    };
    for (const auto& row : cases) {
        fs::remove(setting.log);
        const ProbeResult result = Probes::claudeFromRun(setting, row.run);
        if (std::holds_alternative<LimitError>(row.result)) {
            EXPECT_EQ(result, row.result) << row.name;
            EXPECT_EQ(logged(Provider::claude),
                      (std::vector<std::string>{row.logged, "no cache either: " +
                                                                Limits::describe(std::get<LimitError>(row.result),
                                                                                 Provider::claude).problem}))
                << row.name;
        } else {
            EXPECT_EQ(limitsOf(result).session->used, 64) << row.name;
            EXPECT_EQ(logged(Provider::claude), std::vector<std::string>{row.logged}) << row.name;
        }
    }
}

// A tool that prints without end: only the end of what it printed is read, masked and kept,
// and the masking walks it once (16 MB of letters took the old pattern hours).
TEST_F(ProbesTest, ClaudeKeepsOnlyTheEndOfAHugeAnswer) {
    ToolRun run;
    run.output = std::string(16u << 20, 'a') + "\nMystery from ada@example.com\n";
    run.status = 1;
    EXPECT_EQ(Probes::claudeFromRun(setting, run), ProbeResult(LimitError::of(Kind::unrecognised)));
    const std::string dump = test::readFile(setting.claudeDump);
    EXPECT_EQ(dump, "Mystery from <e-posta>\n") << "the cut line of letters is not kept";

    run.output = std::string(16u << 20, 'a');
    (void)Probes::claudeFromRun(setting, run);
    EXPECT_EQ(test::readFile(setting.claudeDump), std::string(ClaudeUsage::outputKept, 'a'));
}

// Claude Code's state file grows with use far past any file read whole; its snapshot is still
// found, however far in, while the rest streams by a block at a time.
TEST_F(ProbesTest, ClaudeFindsTheCacheInAHugeStateFile) {
    {
        std::ofstream out(setting.claudeState);
        out << R"({"oauthAccount":{"accountUuid":"a"},"projects":{)";
        const std::string entry = R"("/home/dev/p":{"history":[{"display":"cachedUsageUtilization \" {"}]},)";
        for (std::size_t written = 0; written < (70u << 20); written += entry.size()) out << entry;
        out << R"("last":{}},"cachedUsageUtilization":{"accountUuid":"a","fetchedAtMs":1000000,)"
               R"("utilization":{"five_hour":{"utilization":30}}}})";
    }
    ASSERT_GT(fs::file_size(setting.claudeState), Files::wholeFileLimit);
    const AgentLimits limits = limitsOf(Probes::claudeFromRun(setting, ToolRun{}));
    EXPECT_EQ(limits.session->used, 30);
    EXPECT_EQ(limits.source, "Claude Code önbelleği");
}

// A loopback stand-in of Claude Code's model service: every request gets an empty answer at
// once, so the real program never waits on a network this machine may not have.
class ModelServiceStandIn {
public:
    ModelServiceStandIn() {
        const test::LoopbackPort bound = test::bindLoopbackPort();
        listener_ = bound.fd;
        if (bound.port == 0 || ::listen(listener_, 16) != 0) return;
        port_ = bound.port;
        if (::pipe2(stop_, O_CLOEXEC) == 0) server_ = std::thread([this] { serve(); });
    }
    ~ModelServiceStandIn() {
        if (server_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            server_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    ModelServiceStandIn(const ModelServiceStandIn&) = delete;
    ModelServiceStandIn& operator=(const ModelServiceStandIn&) = delete;

    bool listening() const { return server_.joinable(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        for (;;) {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
            if (watched[1].revents != 0) return;
            if (watched[0].revents == 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }
    // Reads the request's head and answers it, then reads whatever else the client sends until it
    // closes, so closing never cuts off the answer with a reset.
    static void answer(int client) {
        std::string head;
        char buffer[4096];
        pollfd readable{client, POLLIN, 0};
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < (64u << 10) &&
               ::poll(&readable, 1, 60000) > 0) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, std::size_t(got));
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)!::write(client, reply.data(), reply.size());
        ::shutdown(client, SHUT_WR);
        while (::poll(&readable, 1, 5000) > 0 && ::read(client, buffer, sizeof buffer) > 0) {
        }
    }

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::thread server_;
};

// The real Claude Code, where it is installed: signed in with an API key it answers /usage
// with its cost summary. Pointed at a loopback stand-in of its service (the runner switches its
// other traffic off), it answers at once, so the test reads its answer rather than
// waiting out its attempts to reach a network.
TEST_F(ProbesTest, RealClaudeCodeWithAnApiKey) {
    // Looked for where this machine has it, not on the tests' own PATH.
    const std::optional<std::string> real = ToolLocation::findExecutable({"claude"}, "/nonexistent", test::machinePath());
    if (!real) GTEST_SKIP() << "Claude Code is not installed (npm install -g @anthropic-ai/claude-code)";
    setting.path = fs::path(*real).parent_path().string();
    ModelServiceStandIn service;
    ASSERT_TRUE(service.listening());
    const test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-api03-pindle-test-key");
    const test::ScopedEnv endpoint("ANTHROPIC_BASE_URL", service.url().c_str());

    EXPECT_EQ(Probes::claude(setting), ProbeResult(LimitError::of(Kind::apiKey)));
    std::vector<std::string> messages = logged(Provider::claude);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with("cli failed in ")) << messages[0];
    EXPECT_NE(messages[0].find("exit=0: API anahtarı: plan limiti yok | "), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], "no cache either: API anahtarı: plan limiti yok");
    EXPECT_NE(test::readFile(setting.claudeDump).find("cost"), std::string::npos);

    test::writeFile(setting.claudeState,
                    R"({"cachedUsageUtilization":{"fetchedAtMs":1777600000000,"utilization":{"seven_day":{"utilization":44}}}})");
    const AgentLimits cached = limitsOf(Probes::claude(setting));
    EXPECT_EQ(cached.weekly->used, 44);
    EXPECT_EQ(cached.source, "Claude Code önbelleği");
    EXPECT_EQ(cached.problem, "API anahtarı: plan limiti yok");
}

// Everything below `folder`, as paths relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        found.insert(fs::relative(it->path(), folder).string());
    return found;
}

// The switches a run gets come from the app alone, never from the test's environment.
struct NoQuietSwitchesOfOurOwn {
    test::ScopedEnv traffic{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", nullptr};
    test::ScopedEnv telemetry{"DISABLE_TELEMETRY", nullptr};
    test::ScopedEnv errors{"DISABLE_ERROR_REPORTING", nullptr};
    test::ScopedEnv memory{"CLAUDE_CODE_DISABLE_AUTO_MEMORY", nullptr};
    test::ScopedEnv track{"DO_NOT_TRACK", nullptr};
    test::ScopedEnv codexHome{"CODEX_HOME", nullptr};
};

// The real Claude Code, run by the probe in a home of its own: it queues no telemetry and
// keeps no project folder for the probe's working folder; what it keeps of its own (its state
// file, where the probe finds its cache) stays.
TEST_F(ProbesTest, RealClaudeCodeRunsQuietly) {
    const std::optional<std::string> real = ToolLocation::findExecutable({"claude"}, "/nonexistent", test::machinePath());
    if (!real) GTEST_SKIP() << "Claude Code is not installed (npm install -g @anthropic-ai/claude-code)";
    setting.path = fs::path(*real).parent_path().string();
    ModelServiceStandIn service;
    ASSERT_TRUE(service.listening());
    const NoQuietSwitchesOfOurOwn unset;
    const test::ScopedEnv ownHome("HOME", home.c_str());
    const test::ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-api03-pindle-test-key");
    const test::ScopedEnv endpoint("ANTHROPIC_BASE_URL", service.url().c_str());

    EXPECT_EQ(Probes::claude(setting), ProbeResult(LimitError::of(Kind::apiKey)));
    const std::set<std::string> left = filesBelow(home);
    EXPECT_TRUE(left.contains(".claude.json"));
    for (const std::string& path : left) {
        EXPECT_EQ(path.find("telemetry"), std::string::npos) << path;
        EXPECT_EQ(path.find("projects"), std::string::npos) << path;
    }
}

// The real Codex's app server, run by the probe in a home of its own holding an API-key login:
// it reads that login where it is (so it asks for a ChatGPT one for the limits) and keeps its
// databases and logs in the app's folder, leaving the user's Codex folder as it was but for
// the installation id Codex writes whatever it is told.
TEST_F(ProbesTest, RealCodexRunsQuietly) {
    const std::optional<std::string> real = ToolLocation::findExecutable({"codex"}, "/nonexistent", test::machinePath());
    if (!real) GTEST_SKIP() << "Codex is not installed (npm install -g @openai/codex)";
    setting.path = fs::path(*real).parent_path().string();
    const NoQuietSwitchesOfOurOwn unset;
    const test::ScopedEnv ownHome("HOME", home.c_str());
    test::writeFile(setting.codexHome / "auth.json", R"({"OPENAI_API_KEY":"sk-pindle-test-key"})");
    fs::permissions(setting.codexHome / "auth.json", fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(Probes::codex(setting), ProbeResult(LimitError::of(Kind::signedOut)));
    for (const std::string& path : filesBelow(home))
        EXPECT_TRUE(path == ".codex" || path == ".codex/auth.json" || path == ".codex/installation_id") << path;
    const std::optional<fs::path> probe = Places::usageProbeFolder();
    ASSERT_TRUE(probe);
    const std::set<std::string> kept = filesBelow(*probe / "codex");
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& name) { return name.ends_with(".sqlite"); }))
        << kept.size();
}

// --- Antigravity ---------------------------------------------------------------------------

TEST_F(ProbesTest, AntigravityRunsConfinedAndReadsItsAnswer) {
    setting.confinement = Confinement::available();
    const fs::path agy = home / ".local/bin/agy";
    tool(agy, R"(echo "bus=$DBUS_SESSION_BUS_ADDRESS display=$DISPLAY" > "$0.env"
echo '{"command":{"data":{"groups":[{"name":"Gemini","buckets":[{"window":"5h","remaining_fraction":0.25}]}]}}}'
)");
    const AgentLimits limits = limitsOf(Probes::antigravity(setting));
    EXPECT_EQ(limits.session->used, 75);
    EXPECT_EQ(limits.source, "agy /usage");
    EXPECT_EQ(withoutDuration(logged(Provider::antigravity).at(0)), "ok in Ns: session=75.0 weekly=-");
    EXPECT_EQ(test::readFile(home / ".local/bin/agy.env"), "bus=disabled: display=\n");
    EXPECT_NE(seen(agy).find("arg:-p\narg:/usage\narg:--output-format\narg:json\narg:--print-timeout\narg:20s\n"),
              std::string::npos);
}

TEST_F(ProbesTest, AntigravityFailures) {
    const struct {
        const char* name;
        std::optional<std::string> body;
        LimitError error;
        std::vector<std::string> log;
    } cases[] = {
        {"no tool", std::nullopt, LimitError::other("Terminal aracı agy bulunamadı"), {}},
        {"stopped at the sign-in marker", "echo 'Authentication required'\nexec sleep 60\n",
         LimitError::of(Kind::signedOut), {"failed: signed out"}},
        {"asks to log in", "echo 'Please Login'\n", LimitError::of(Kind::signedOut),
         {"failed exit=0 timedOut=false: Please Login ⏎ "}},
        {"something else", "echo '{\"command\":{}}'\nexit 2\n", LimitError::of(Kind::unrecognised),
         {"failed exit=2 timedOut=false: {\"command\":{}} ⏎ "}},
    };
    for (const auto& row : cases) {
        fs::remove_all(home / ".local");
        fs::remove(setting.log);
        if (row.body) tool(home / ".local/bin/agy", *row.body);
        EXPECT_EQ(Probes::antigravity(setting), ProbeResult(row.error)) << row.name;
        EXPECT_EQ(logged(Provider::antigravity), row.log) << row.name;
    }
}

TEST_F(ProbesTest, AntigravityRunsThatEndedBadly) {
    const auto answer = [](const char* groups) {
        return std::string(R"({"command":{"data":{"groups":)") + groups + "}}}";
    };
    const std::string usable = answer(R"([{"buckets":[{"window":"7d","remaining_fraction":0.6}]}])");
    const struct {
        const char* name;
        ToolRun run;
        ProbeResult result;
        std::vector<std::string> log;
    } cases[] = {
        {"usable last line, failed and cut off", {"noise\n" + usable + "\n", 3, true, 30.0}, AgentLimits{},
         {"ok in 30.0s: session=- weekly=40.0"}},
        {"an earlier usable line is never consulted", {usable + "\n" + answer("[]") + "\n", 0, false, 1.0},
         LimitError::of(Kind::unrecognised), {"failed exit=0 timedOut=false: " + usable + " ⏎ " + answer("[]") + " ⏎ "}},
        {"cut off at the sign-in marker", {"Authentication required", -9, true, 2.0},
         LimitError::of(Kind::signedOut), {"failed: signed out"}},
        {"silent until the time limit", {"Loading…\n", -9, true, 30.0}, LimitError::other("Antigravity yanıt vermedi"),
         {"failed exit=-9 timedOut=true: Loading… ⏎ "}},
        {"sign-in words win over the time limit", {"Please sign in\n", -9, true, 30.0},
         LimitError::of(Kind::signedOut), {"failed exit=-9 timedOut=true: Please sign in ⏎ "}},
        {"could not be started", {"", -1, false, 0}, LimitError::of(Kind::unrecognised),
         {"failed exit=-1 timedOut=false: "}},
    };
    for (const auto& row : cases) {
        fs::remove(setting.log);
        const ProbeResult result = Probes::antigravityFromRun(setting, row.run);
        if (std::holds_alternative<LimitError>(row.result))
            EXPECT_EQ(result, row.result) << row.name;
        else
            EXPECT_EQ(limitsOf(result).weekly->used, 40) << row.name;
        EXPECT_EQ(logged(Provider::antigravity), row.log) << row.name;
    }
}

// --- Codex ---------------------------------------------------------------------------------

TEST_F(ProbesTest, CodexAsksItsAppServer) {
    const fs::path codex = home / ".local/bin/codex";
    const fs::path lines = dir / "requests";
    tool(codex, "read a; read b; read c\nprintf '%s\\n%s\\n%s\\n' \"$a\" \"$b\" \"$c\" > '" + lines.string() +
                    "'\necho '{\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":33,\"windowDurationMins\":300}}}}'\n"
                    "exec sleep 60\n");
    const AgentLimits limits = limitsOf(Probes::codex(setting));
    EXPECT_EQ(limits.session->used, 33);
    EXPECT_EQ(limits.source, "codex app-server");
    EXPECT_EQ(test::readFile(lines),
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"pindle","version":"geliştirme"}}})"
              "\n" R"({"jsonrpc":"2.0","method":"initialized"})" "\n"
              R"({"jsonrpc":"2.0","id":2,"method":"account/rateLimits/read"})" "\n");
    // After the switches every run of Codex gets.
    std::string arguments;
    for (const std::string& argument : ToolRunner::quietArguments(Provider::codex, ToolRunner::keptFolder(Provider::codex)))
        arguments += "arg:" + argument + "\n";
    EXPECT_EQ(seen(codex), arguments + "arg:app-server\npwd:" + fs::temp_directory_path().string() + "\n");
    EXPECT_TRUE(logged(Provider::codex).empty());
}

// A Codex of another version that refuses a feature name it does not know still answers:
// every switch the probe adds is one such a Codex ignores.
TEST_F(ProbesTest, CodexOfAnotherVersionStillAnswers) {
    test::writeFussyCodex(home / ".local/bin/codex",
                          R"({"id":2,"result":{"rateLimits":{"primary":{"usedPercent":21,"windowDurationMins":300}}}})");
    const AgentLimits limits = limitsOf(Probes::codex(setting));
    EXPECT_EQ(limits.session->used, 21);
    EXPECT_EQ(limits.source, "codex app-server");
    EXPECT_TRUE(logged(Provider::codex).empty());
}

TEST_F(ProbesTest, CodexFallsBackToItsSessionLogs) {
    tool(home / ".local/bin/codex", "read a\necho '{\"id\":2,\"error\":{\"message\":\"unauthorized\"}}'\n");
    EXPECT_EQ(Probes::codex(setting), ProbeResult(LimitError::of(Kind::signedOut)));
    EXPECT_EQ(logged(Provider::codex), std::vector<std::string>{"failed: Giriş gerek"});

    const fs::path sessions = setting.codexHome / "sessions/2026/05/01";
    const std::string usable =
        R"({"timestamp":"2026-05-01T09:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":7}}}})";
    test::writeFile(sessions / "rollout-a.jsonl", usable + "\n" + R"({"payload":{"rate_limits":null}})" + "\n");
    EXPECT_EQ(Probes::codex(setting), ProbeResult(LimitError::other("Henüz kayıt yok")))
        << "the newest line is unusable; an older one of the same file is not tried";
    test::writeFile(sessions / "rollout-b.jsonl", "noise\n" + usable + "\n{\"type\":\"other\"}\n");
    fs::last_write_time(sessions / "rollout-b.jsonl", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    const AgentLimits limits = limitsOf(Probes::codex(setting));
    EXPECT_EQ(limits.session->used, 7);
    EXPECT_EQ(limits.source, "Codex oturum kaydı");
    EXPECT_EQ(limits.asOf, at("2026-05-01T09:00:00Z"));
}

// A login Codex accepts but that has no limits on record yet is no sign-out: every view then
// reads the same "no record yet" beside the open login.
TEST_F(ProbesTest, CodexWithoutLimitsOrLogsHasNoRecordYetUnlessItSaidToLogIn) {
    const fs::path codex = home / ".local/bin/codex";
    const struct {
        const char* name;
        std::optional<std::string> answer;  // the app server's reply to the read; none: no tool
        ProbeResult result;
    } cases[] = {
        {"no tool and no logs", std::nullopt, LimitError::other("Henüz kayıt yok")},
        {"an answer without limits", R"({"id":2,"result":{"rateLimits":null}})", LimitError::other("Henüz kayıt yok")},
        {"another error", R"({"id":2,"error":{"message":"internal error"}})", LimitError::other("Henüz kayıt yok")},
        {"asked to log in", R"({"id":2,"error":{"message":"Codex login required"}})", LimitError::of(Kind::signedOut)},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(codex, ignored);
        if (c.answer) tool(codex, "read a\necho '" + *c.answer + "'\n");
        EXPECT_EQ(Probes::codex(setting), c.result) << c.name;
    }
}

TEST_F(ProbesTest, CodexLooksAtTheEightNewestLogsOnly) {
    const fs::path sessions = setting.codexHome / "sessions";
    const auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 9; ++i) {
        const fs::path file = sessions / ("f" + std::to_string(i) + ".jsonl");
        test::writeFile(file, i == 0 ? R"({"payload":{"rate_limits":{"primary":{"used_percent":7}}}})" "\n" : "{}\n");
        fs::last_write_time(file, base + std::chrono::seconds(i));
    }
    EXPECT_EQ(Probes::codexSessionLimits(setting), ProbeResult(LimitError::other("Henüz kayıt yok")));
    const std::vector<fs::path> files = Probes::codexSessionFiles(sessions);
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files.front().filename(), "f8.jsonl");
    EXPECT_EQ(files.back().filename(), "f0.jsonl");
}

// The last line of a log is up to two million bytes any process of the user's may write: one
// nested past the bound of outside input is refused before the parser builds any of it.
TEST_F(ProbesTest, CodexLogLineNestedPastTheBoundIsNoRecord) {
    const std::string usable = R"({"payload":{"rate_limits":{"primary":{"used_percent":7}}}})";
    const struct {
        const char* name;
        int depth;
        bool read;
    } cases[] = {
        {"at the bound", test::deepestAccepted, true},
        {"one level past it", test::shallowestRefused, false},
        {"a line as long as the tail that is read", 990'000, false},
    };
    const fs::path log = setting.codexHome / "sessions/2026/05/01/rollout.jsonl";
    for (const auto& row : cases) {
        test::writeFile(log, test::withNestedMember(usable, row.depth) + "\n");
        const ProbeResult result = Probes::codexSessionLimits(setting);
        if (row.read)
            EXPECT_EQ(limitsOf(result).session->used, 7) << row.name;
        else
            EXPECT_EQ(result, ProbeResult(LimitError::other("Henüz kayıt yok"))) << row.name;
    }
}

TEST_F(ProbesTest, LastLineReadsOnlyTheTail) {
    const fs::path file = dir / "big.jsonl";
    // Three million bytes: the needle in the first million is never read.
    std::string bytes = "\"rate_limits\" early\n";
    bytes += std::string(1000000 - bytes.size() - 1, 'x') + "\n";
    const std::string tailStart = bytes;
    bytes += std::string(3000000 - bytes.size(), 'y');
    test::writeFile(file, bytes);
    EXPECT_EQ(Probes::lastLine(file, "\"rate_limits\""), std::nullopt);
    // The read starts exactly at byte one million.
    std::string kept = tailStart + "\"rate_limits\" kept \xC3\xA7\n";
    kept += std::string(3000000 - kept.size(), 'y');
    test::writeFile(file, kept);
    EXPECT_EQ(Probes::lastLine(file, "\"rate_limits\""), "\"rate_limits\" kept \xC3\xA7");
    // A tail with a byte that is not UTF-8 gives nothing, not a repaired line; so does one
    // whose stray byte lies in another line.
    for (const std::string& spoiled : {std::string("\"rate_limits\" kept \xff\n"),
                                       std::string("\"rate_limits\" kept\n\xff\n")}) {
        test::writeFile(file, spoiled);
        EXPECT_EQ(Probes::lastLine(file, "\"rate_limits\""), std::nullopt);
    }
    test::writeFile(file, "a \"rate_limits\" 1\n\"rate_limits\" 2\nlast\n");
    EXPECT_EQ(Probes::lastLine(file, "\"rate_limits\""), "\"rate_limits\" 2");
    EXPECT_EQ(Probes::lastLine(file, "missing"), std::nullopt);
    EXPECT_EQ(Probes::lastLine(dir / "none.jsonl", "x"), std::nullopt);
}

TEST_F(ProbesTest, CodexLogsAreRegularFilesOnly) {
    // A FIFO named like a log would hold the probe (and quitting) for good; a link to a device
    // would be read without end.
    const fs::path sessions = setting.codexHome / "sessions/2026/05/01";
    const auto base = fs::file_time_type::clock::now();
    test::writeFile(sessions / "good.jsonl",
                    R"({"timestamp":"2026-05-01T09:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":7}}}})" "\n");
    fs::last_write_time(sessions / "good.jsonl", base - std::chrono::seconds(60));
    ASSERT_EQ(::mkfifo((sessions / "fifo.jsonl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", sessions / "zero.jsonl");
    fs::create_directories(sessions / "folder.jsonl");
    test::writeFile(dir / "elsewhere.log", "{}\n");
    fs::create_symlink(dir / "elsewhere.log", sessions / "linked.jsonl");
    // Were it read, the FIFO (the newest "log") would give 99 %.
    test::FifoReleaser releaser(
        sessions / "fifo.jsonl",
        R"({"timestamp":"2026-05-01T09:30:00Z","payload":{"rate_limits":{"primary":{"used_percent":99}}}})" "\n");

    std::vector<std::string> names;
    for (const fs::path& file : Probes::codexSessionFiles(setting.codexHome / "sessions"))
        names.push_back(file.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.jsonl", "linked.jsonl"}));

    // Swapped for a FIFO after the listing: nothing, at once.
    EXPECT_EQ(Probes::lastLine(sessions / "fifo.jsonl", "\"rate_limits\""), std::nullopt);
    EXPECT_EQ(limitsOf(Probes::codexSessionLimits(setting)).session->used, 7);
}

TEST_F(ProbesTest, LastLineOfADeviceIsNothing) {
    fs::create_symlink("/dev/zero", dir / "zero.jsonl");
    EXPECT_EQ(Probes::lastLine(dir / "zero.jsonl", "\"rate_limits\""), std::nullopt);
}

// --- Grok ----------------------------------------------------------------------------------

namespace {

std::string grokServer(const std::string& answer) {
    return "read a; read b\necho '" + answer + "'\nexec sleep 60\n";
}
const std::string methodNotFound = R"({"id":2,"error":{"code":-32601,"message":"Method not found"}})";
const std::string billing = R"({"id":2,"result":{"config":{"creditUsagePercent":37}}})";

}  // namespace

TEST_F(ProbesTest, GrokTriesTheDownloadedBuildsWhenTheCliLacksBilling) {
    setting.confinement = Confinement::available();
    tool(home / ".local/bin/grok", grokServer(methodNotFound));
    tool(home / ".grok/downloads/grok-1.4.0", grokServer(methodNotFound));
    tool(home / ".grok/downloads/grok-1.5.0", grokServer(billing));
    const AgentLimits limits = limitsOf(Probes::grok(setting));
    EXPECT_EQ(limits.weekly->used, 37);
    EXPECT_EQ(limits.source, "grok _x.ai/billing");
    EXPECT_EQ(logged(Provider::grok), std::vector<std::string>{"ok via grok-1.5.0 weekly=37.0"});
    EXPECT_EQ(seen(home / ".grok/downloads/grok-1.5.0"), "arg:agent\narg:stdio\npwd:" + fs::temp_directory_path().string() + "\n");
    EXPECT_FALSE(fs::exists(home / ".grok/downloads/grok-1.4.0.seen")) << "the newest build answered first";
}

TEST_F(ProbesTest, GrokSkipsBuildsOthersCouldHavePlaced) {
    // The builds' group lists another member.
    setting.accounts = test::accountFiles(dir.path(), test::Sharing::listedMember);
    tool(home / ".local/bin/grok", grokServer(methodNotFound));
    tool(home / ".grok/downloads/grok-1.5.0", grokServer(billing));
    fs::permissions(home / ".grok/downloads/grok-1.5.0", fs::perms::group_write, fs::perm_options::add);
    EXPECT_EQ(Probes::grok(setting),
              ProbeResult(LimitError::other("Grok 2 limiti vermiyor; terminalde grok login gerekebilir")));
    EXPECT_FALSE(fs::exists(home / ".grok/downloads/grok-1.5.0.seen"));
    EXPECT_EQ(logged(Provider::grok),
              (std::vector<std::string>{"skipped grok-1.5.0: open to others",
                                        "failed: Grok 2 limiti vermiyor; terminalde grok login gerekebilir"}));

    fs::permissions(home / ".grok/downloads/grok-1.5.0", fs::perms::group_write, fs::perm_options::remove);
    fs::permissions(home / ".grok/downloads", fs::perms::others_write, fs::perm_options::add);
    fs::remove(setting.log);
    EXPECT_EQ(Probes::grok(setting),
              ProbeResult(LimitError::other("Grok 2 limiti vermiyor; terminalde grok login gerekebilir")));
    EXPECT_FALSE(fs::exists(home / ".grok/downloads/grok-1.5.0.seen"));
}

// Downloaded by a user of a private group under a umask of 002: the folder and the build are
// writable by a group that holds the user alone, so they are still the user's alone.
TEST_F(ProbesTest, GrokRunsBuildsItsPrivateGroupMayWrite) {
    setting.accounts = test::accountFiles(dir.path(), test::Sharing::alone);
    tool(home / ".local/bin/grok", grokServer(methodNotFound));
    tool(home / ".grok/downloads/grok-1.5.0", grokServer(billing));
    fs::permissions(home / ".grok/downloads", fs::perms(0775));
    fs::permissions(home / ".grok/downloads/grok-1.5.0", fs::perms(0775));
    EXPECT_EQ(limitsOf(Probes::grok(setting)).weekly->used, 37);
    EXPECT_EQ(logged(Provider::grok), std::vector<std::string>{"ok via grok-1.5.0 weekly=37.0"});

    // The same mode, with an ACL that lets another account write the build.
    if (!test::setAcl(home / ".grok/downloads/grok-1.5.0", "u:54321:rwx")) GTEST_SKIP() << "no ACLs here";
    fs::remove(setting.log);
    EXPECT_EQ(Probes::grok(setting),
              ProbeResult(LimitError::other("Grok 2 limiti vermiyor; terminalde grok login gerekebilir")));
    EXPECT_EQ(logged(Provider::grok).front(), "skipped grok-1.5.0: open to others");
}

TEST_F(ProbesTest, GrokFailures) {
    const struct {
        const char* name;
        std::optional<std::string> cli;
        LimitError error;
    } cases[] = {
        {"only downloaded builds", std::nullopt, LimitError::other("Terminal aracı grok bulunamadı")},
        {"unauthorized", grokServer(R"({"id":2,"error":{"message":"Unauthorized"}})"), LimitError::other("Grok girişi gerek")},
        {"sign in", grokServer(R"({"id":2,"error":{"message":"Please sign in"}})"), LimitError::other("Grok girişi gerek")},
        {"passed through", grokServer(R"({"id":2,"error":{"message":"quota exceeded"}})"), LimitError::other("quota exceeded")},
        {"no answer", "exit 0\n", LimitError::other("Grok yanıt vermedi")},
        {"no billing figures", grokServer(R"({"id":2,"result":{"config":{}}})"), LimitError::of(Kind::unrecognised)},
    };
    tool(home / ".grok/downloads/grok-1.5.0", grokServer(billing));
    for (const auto& row : cases) {
        fs::remove_all(home / ".local");
        fs::remove(setting.log);
        if (row.cli) tool(home / ".local/bin/grok", *row.cli);
        EXPECT_EQ(Probes::grok(setting), ProbeResult(row.error)) << row.name;
        const std::vector<std::string> expected =
            row.cli ? std::vector<std::string>{"failed: " + Limits::describe(row.error, Provider::grok).problem}
                    : std::vector<std::string>{};
        EXPECT_EQ(logged(Provider::grok), expected) << row.name;
    }
    EXPECT_FALSE(fs::exists(home / ".grok/downloads/grok-1.5.0.seen")) << "only after a method-not-found";
}

// With TMPDIR naming a folder that is gone, the tools run in /tmp instead of the probe failing.
TEST_F(ProbesTest, AMissingTemporaryFolderStopsNoProbe) {
    const test::ScopedEnv tmp("TMPDIR", (dir / "gone").c_str());
    setting.confinement = Confinement::available();
    tool(home / ".local/bin/agy",
         R"(echo '{"command":{"data":{"groups":[{"name":"Gemini","buckets":[{"window":"5h","remaining_fraction":0.25}]}]}}}')" "\n");
    tool(home / ".local/bin/codex",
         "read a; read b; read c\n"
         "echo '{\"id\":2,\"result\":{\"rateLimits\":{\"primary\":{\"usedPercent\":33,\"windowDurationMins\":300}}}}'\n");
    tool(home / ".local/bin/grok", grokServer(billing));
    const struct {
        Provider provider;
        const char* tool;
        double used;
    } cases[] = {{Provider::antigravity, "agy", 75}, {Provider::codex, "codex", 33}, {Provider::grok, "grok", 37}};
    for (const auto& c : cases) {
        ProbeResult result;
        ASSERT_NO_THROW(result = Probes::fetch(c.provider, setting)) << c.tool;
        const AgentLimits limits = limitsOf(result);
        const std::optional<LimitWindow> window = c.provider == Provider::grok ? limits.weekly : limits.session;
        EXPECT_EQ(window ? window->used : -1, c.used) << c.tool;
        EXPECT_NE(seen(home / ".local/bin" / c.tool).find("pwd:/tmp"), std::string::npos) << c.tool;
    }
}

TEST_F(ProbesTest, LogNumbersIgnoreTheLocale) {
    const test::TurkishNumbers turkish;
    ASSERT_TRUE(turkish.active());
    Probes::claudeFromRun(setting, {"Welcome!\n", 0, false, 3.26});
    EXPECT_EQ(logged(Provider::claude).at(0).substr(0, 21), "cli failed in 3.3s ex");
}
