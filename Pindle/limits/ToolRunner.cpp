#include "limits/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/LaunchInspector.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"
#include "RivirOzid/ToolLocation.h"

extern char** environ;

namespace pindle::ToolRunner {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readSize = 65536;
constexpr double toolPoll = 0.030;
constexpr double rpcPoll = 0.050;
// A tool that has ended is given this long for a background child to let go of the pipe.
constexpr double quietAfterExit = 0.5;
// A child asked to terminate gets this long before it is killed.
constexpr double terminateGrace = 1.0;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both ends close on exec, so no other child started meanwhile inherits them and holds the
// pipe open.
struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    static void close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~Pipe() {
        close(read);
        close(write);
    }
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Waits up to `seconds` for `fd` to have something to read (or to be closed).
void waitReadable(int fd, double seconds) {
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(seconds * 1000));
}

enum class ReadResult { data, endOfFile, nothing };

ReadResult readSome(int fd, std::string& into) {
    char buffer[readSize];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
        return ReadResult::data;
    }
    // A read error other than the end is treated like finding nothing.
    return count == 0 ? ReadResult::endOfFile : ReadResult::nothing;
}

// Writes all of `data` before `deadline`. A child that has gone must not take the app down
// with SIGPIPE: the signal is held back for this thread and the one the write raised dropped.
void writeAll(int fd, std::string_view data, Clock::time_point deadline) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    bool broken = false;
    while (!data.empty() && Clock::now() < deadline) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count > 0) {
            data.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 20);
        } else if (count < 0 && errno != EINTR) {
            broken = errno == EPIPE;
            break;
        }
    }
    if (broken && !alreadyPending) {
        const timespec zero{};
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The child's launch: the probe environment, the agent's quiet switches, confined when asked.
// Every run of an agent's tool comes through here.
std::optional<ChildProcess::Launch> prepare(const ToolCommand& command, Environment environment,
                                            std::optional<std::string> directory) {
    ChildProcess::Launch launch{{command.executable}, quietEnvironment(std::move(environment)),
                                std::move(directory), std::nullopt};
    const std::vector<std::string> quiet = quietArguments(command.agent, keptFolder(command.agent));
    launch.argv.insert(launch.argv.end(), quiet.begin(), quiet.end());
    launch.argv.insert(launch.argv.end(), command.arguments.begin(), command.arguments.end());
    if (!command.confinement) return launch;
    // bubblewrap would start and then fail on a missing tool; fail the same way as without it.
    if (!ToolLocation::isExecutable(command.executable)) return std::nullopt;
    return confine(std::move(launch), *command.confinement);
}

// Closes the tool's input, gives it a second to end after a terminate request, kills it if
// it still runs, and reaps it.
void stopServer(ChildProcess& child, int& input, int& output) {
    Pipe::close(input);
    if (child.running()) {
        child.signal(SIGTERM);
        if (!child.waitExit(terminateGrace)) child.signal(SIGKILL);
    }
    child.reap();
    Pipe::close(output);
}

// The outcome a line of the tool's output gives, if it is the response with id 2.
std::optional<RPCOutcome> awaitedResponse(std::string_view line) {
    const nlohmann::json message = BoundedJson::parseInput(line);
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number() || *id != 2) return std::nullopt;
    if (const auto result = message.find("result"); result != message.end() && result->is_object())
        return RPCResult{*result};
    if (const auto error = message.find("error"); error != message.end() && error->is_object())
        if (const auto text = error->find("message"); text != error->end() && text->is_string())
            return RPCError{text->get<std::string>()};
    return RPCError{"hata"};
}

}  // namespace

Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view pair(*entry);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return environment;
}

Environment probeEnvironment(const std::string& executable, const Environment& own,
                             const std::string& home) {
    Environment environment = own;
    environment[std::string(LaunchInspector::probeKey)] = "1";
    const auto path = own.find("PATH");
    const std::string searched =
        path == own.end() ? std::string("/usr/bin:/bin:/usr/sbin:/sbin") : path->second;
    std::string joined = std::filesystem::path(executable).parent_path().string();
    for (const std::string& folder : ToolLocation::searchDirectories(home, searched))
        joined += ":" + folder;
    environment["PATH"] = joined;
    environment["NO_COLOR"] = "1";
    environment["TERM"] = "dumb";
    return environment;
}

Environment probeEnvironment(const std::string& executable) {
    return probeEnvironment(executable, currentEnvironment(), ToolLocation::home());
}

Environment quietEnvironment(Environment environment) {
    // Claude Code: the first switch covers telemetry, error reports and update checks; the
    // others name them one by one, and the last keeps a project memory folder from being made
    // for the probe's working folder. DO_NOT_TRACK is the common opt-out others honour too.
    for (const char* name : {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "DISABLE_TELEMETRY",
                             "DISABLE_ERROR_REPORTING", "DISABLE_AUTOUPDATER", "DO_NOT_TRACK",
                             "CLAUDE_CODE_DISABLE_AUTO_MEMORY", "GROK_DISABLE_AUTOUPDATER"})
        environment[name] = "1";
    return environment;
}

std::vector<std::string> quietArguments(Provider agent, const std::optional<std::string>& kept) {
    if (agent != Provider::codex) return {};
    // Codex takes its switches as configuration overrides, which come before the command. Only
    // overrides: a Codex that does not know a key ignores it with a warning, whereas one that
    // does not know a feature named by `--disable` or `--enable` refuses to start.
    std::vector<std::string> arguments{"-c", "analytics.enabled=false",
                                       "-c", "feedback.enabled=false",
                                       "-c", "check_for_update_on_startup=false",
                                       "-c", "skills.bundled.enabled=false",
                                       "-c", "features.plugins=false"};
    if (!kept) return arguments;
    // Its databases and logs go to the app's folder; its login stays where it is, and is read
    // there. The value is read as TOML, whose basic strings escape as JSON's do.
    std::string quoted;
    try {
        quoted = nlohmann::json(*kept).dump();
    } catch (const nlohmann::json::exception&) {
        return arguments;  // a path that is not UTF-8: the tool's own places
    }
    for (const char* key : {"sqlite_home", "log_dir"}) {
        arguments.push_back("-c");
        arguments.push_back(std::string(key) + "=" + quoted);
    }
    return arguments;
}

std::optional<std::string> keptFolder(Provider agent) {
    if (agent != Provider::codex) return std::nullopt;
    const std::optional<std::filesystem::path> probe = Places::usageProbeFolder();
    if (!probe) return std::nullopt;
    const std::filesystem::path folder = *probe / "codex";
    if (Files::makePrivateFolder(folder)) return std::nullopt;
    return folder.string();
}

ToolRun runTool(const ToolCommand& command, const std::optional<std::string>& stopMarker,
                double timeout, const std::atomic<bool>* stop) {
    const Clock::time_point start = Clock::now();
    Pipe pipe;
    if (!pipe.open()) return {"", -1, false, 0};
    std::optional<ChildProcess::Launch> launch =
        prepare(command, probeEnvironment(command.executable), command.directory);
    std::optional<ChildProcess> child =
        launch ? ChildProcess::start(std::move(*launch), {-1, pipe.write, pipe.write}) : std::nullopt;
    if (!child) return {"", -1, false, 0};
    Pipe::close(pipe.write);
    setNonBlocking(pipe.read);

    std::string collected;
    bool cutOff = false;
    std::optional<Clock::time_point> quietSince;
    while (true) {
        const std::size_t searchedUpTo = collected.size();
        const ReadResult read = readSome(pipe.read, collected);
        if (read == ReadResult::endOfFile) break;
        if (read == ReadResult::data) {
            if (collected.size() > outputCap) {
                collected.resize(outputCap);
                cutOff = true;
                break;
            }
            if (stopMarker) {
                // Only the new bytes and a marker's length before them can hold a new match.
                const std::size_t from =
                    searchedUpTo >= stopMarker->size() ? searchedUpTo - stopMarker->size() + 1 : 0;
                if (collected.find(*stopMarker, from) != std::string::npos) {
                    cutOff = true;
                    break;
                }
            }
            if (since(start) <= timeout && !(stop && stop->load())) continue;
        }
        if (!child->running()) {
            if (!quietSince)
                quietSince = Clock::now();
            else if (since(*quietSince) > quietAfterExit)
                break;
        }
        if (since(start) > timeout || (stop && stop->load())) {
            cutOff = true;
            break;
        }
        waitReadable(pipe.read, toolPoll);
    }

    int status = -9;
    if (cutOff) {
        Pipe::close(pipe.read);
        ChildProcess::finishInBackground(std::move(*child), terminateGrace);
    } else {
        Pipe::close(pipe.read);
        const double untilLimit = timeout - since(start);
        if (child->waitExit(std::max(terminateGrace, untilLimit))) {
            status = child->reap();
        } else {
            cutOff = true;
            child->signal(SIGTERM);
            if (!child->waitExit(terminateGrace)) child->signal(SIGKILL);
            child->reap();
        }
    }
    return {Text::repairUtf8(collected), cutOff ? -9 : status, cutOff, since(start)};
}

std::optional<RPCOutcome> runRPC(const ToolCommand& command,
                                 const std::vector<std::string>& requests, double timeout,
                                 const std::atomic<bool>* stop) {
    Pipe input, output;
    if (!input.open() || !output.open()) return std::nullopt;
    std::optional<ChildProcess::Launch> launch =
        prepare(command, probeEnvironment(command.executable),
                command.directory.value_or(Places::temporaryFolder().string()));
    std::optional<ChildProcess> child =
        launch ? ChildProcess::start(std::move(*launch), {input.read, output.write, -1}) : std::nullopt;
    if (!child) return std::nullopt;
    Pipe::close(input.read);
    Pipe::close(output.write);

    setNonBlocking(input.write);
    const Clock::time_point writeDeadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (const std::string& request : requests) writeAll(input.write, request + "\n", writeDeadline);

    setNonBlocking(output.read);
    const Clock::time_point start = Clock::now();
    std::string buffer;
    while (since(start) < timeout && !(stop && stop->load())) {
        const ReadResult read = readSome(output.read, buffer);
        if (read == ReadResult::data) {
            std::size_t lineStart = 0;
            for (std::size_t end; (end = buffer.find('\n', lineStart)) != std::string::npos;
                 lineStart = end + 1) {
                if (std::optional<RPCOutcome> outcome =
                        awaitedResponse(std::string_view(buffer).substr(lineStart, end - lineStart))) {
                    stopServer(*child, input.write, output.read);
                    return outcome;
                }
            }
            buffer.erase(0, lineStart);
            // A line that never ends must not grow without bound.
            if (buffer.size() > outputCap) break;
            continue;
        }
        if (read == ReadResult::endOfFile) {
            if (!child->running()) break;
            child->waitExit(rpcPoll);
        } else {
            waitReadable(output.read, rpcPoll);
        }
    }
    stopServer(*child, input.write, output.read);
    return std::nullopt;
}

}  // namespace pindle::ToolRunner
