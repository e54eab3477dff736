/*
 * Reads facts about processes from /proc and derives from them the application, terminal and
 * ancestors that a process belongs to. LinuxProcessSource reads the files and hands their text to
 * static parsers, while the functions in ProcessAncestry reach processes through a ProcessSource
 * given by the caller. chain() walks upwards from one process, and its list, nearest process
 * first, is what hostApp(), ancestorsHost() and controllingTerminal() work on. A process can end
 * between two reads, so a failed read is an ordinary result here: an empty optional or empty
 * facts, which the users of the list step over.
 */
#include "RivirOzid/ProcessAncestry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "RivirOzid/Text.h"

extern char** environ;

namespace pindle {
namespace {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readProcFile(std::int32_t pid, const char* name) {
    if (pid <= 0) return std::nullopt;
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    // Files in /proc commonly report a size of 0, so the text is read until the end of file and
    // not sized beforehand.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // An error part way drops what was already read, so a caller never parses half a file. An
        // interrupted read is merely repeated.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The NUL-terminated string at `pos` (or the rest of the area), moving `pos` past its NUL.
std::string_view nextString(std::string_view area, std::size_t& pos) {
    std::size_t end = area.find('\0', pos);
    if (end == std::string_view::npos) end = area.size();
    std::string_view s = area.substr(pos, end - pos);
    // When the last string has no NUL, pos ends one past the area: "ab", NUL, "cd" moves it from 0
    // to 3 to 6 with a size of 5. Callers therefore loop while pos is below the size, and must not
    // call again after that.
    pos = end + 1;
    return s;
}

// What follows an application bundle's path in the path of its executable.
constexpr std::string_view bundleMarker = ".app/Contents/MacOS/";
constexpr std::string_view bundleKey = "__CFBundleIdentifier";

}  // namespace

std::optional<std::int32_t> LinuxProcessSource::parentFromStat(std::string_view stat) {
    // "pid (name) state ppid …"; the name may hold anything but ends at the last ')'.
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Skip " state ".
    if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
    // Takes off the space, the state letter and the space after it, so " S 12 …" leaves "12 …".
    // from_chars skips no leading space, so the number must stand first.
    rest.remove_prefix(3);
    std::int32_t ppid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
    if (ec != std::errc{} || end == rest.data()) return std::nullopt;
    // A parent of 0 is passed on as read; parent() and chain() are what treat it as the end of the
    // line.
    return ppid;
}

std::optional<std::uint32_t> LinuxProcessSource::terminalFromStat(std::string_view stat) {
    // "pid (name) state ppid pgrp session tty_nr …"
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // rest begins with the space before a field, and searching from 1 passes over that space to
    // the next. Four passes drop state, ppid, pgrp and session: " S 10 12 12 34816 …" ends as "
    // 34816 …".
    for (int field = 3; field < 7; ++field) {
        std::size_t space = rest.find(' ', 1);
        if (space == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(space);
    }
    if (rest.empty() || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    // Held in 64 bits so that the range test sees the number as written, before the cast could
    // wrap a negative or too large one.
    std::int64_t device = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), device);
    if (ec != std::errc{} || end == rest.data() || device < 0 || device > 0xFFFFFFFF)
        return std::nullopt;
    return static_cast<std::uint32_t>(device);
}

std::optional<ProcessIdentity> LinuxProcessSource::identityFromStat(std::int32_t pid,
                                                                    std::string_view stat) {
    // "pid (name) state ppid …": the start time is the 20th field after the name.
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // fields[0] is the state and fields[19] the start time. A line with fewer fields fails at the
    // check for a leading space.
    std::string_view fields[20];
    for (std::string_view& field : fields) {
        if (rest.empty() || rest[0] != ' ') return std::nullopt;
        rest.remove_prefix(1);
        // Without a further space find gives npos, which min turns into the length, so the last
        // field on the line is taken whole.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        field = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    const std::string_view state = fields[0];
    // An ended process keeps its stat file until its parent collects it. Refusing the zombie and
    // dead states keeps such a process from counting as a live one.
    if (state.size() != 1 || state == "Z" || state == "X" || state == "x") return std::nullopt;
    const std::string_view start = fields[19];
    std::uint64_t started = 0;
    auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), started);
    if (ec != std::errc{} || end != start.data() + start.size()) return std::nullopt;
    // The system gives a pid out again once its process is gone. The start time, counted in clock
    // ticks since boot, tells the new holder from the old.
    return ProcessIdentity{pid, started};
}

std::optional<std::string> LinuxProcessSource::terminalPath(std::uint32_t device) {
    // The major number sits in bits 8 to 19; the minor is split, its low 8 bits at the bottom and
    // the rest from bit 20 up. 34817 is 0x8801, so major 136 and minor 1, which gives /dev/pts/1.
    // Each further pseudo-terminal major adds 256: major 137 with minor 5 is /dev/pts/261.
    const unsigned int major = (device >> 8) & 0xFFF;
    const unsigned int minor = (device & 0xFF) | ((device >> 12) & 0xFFF00);
    std::string path;
    // Pseudo-terminals use majors 136 to 143; the virtual consoles /dev/tty1 to /dev/tty63.
    if (major >= 136 && major <= 143)
        path = "/dev/pts/" + std::to_string((major - 136) * 256 + minor);
    else if (major == 4 && minor >= 1 && minor <= 63)
        path = "/dev/tty" + std::to_string(minor);
    else
        return std::nullopt;
    // The path so far is only computed from the number. It is returned only if a character device
    // with the same major and minor is really there, as /dev may be set up differently for this
    // process.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
        ::major(info.st_rdev) != major || ::minor(info.st_rdev) != minor)
        return std::nullopt;
    return path;
}

std::optional<std::string> LinuxProcessSource::terminal(std::int32_t pid) const {
    auto stat = readProcFile(pid, "stat");
    if (!stat) return std::nullopt;
    auto device = terminalFromStat(*stat);
    // Device 0 means that the process has no controlling terminal.
    if (!device || *device == 0) return std::nullopt;
    return terminalPath(*device);
}

std::optional<ProcessIdentity> LinuxProcessSource::identity(std::int32_t pid) const {
    auto stat = readProcFile(pid, "stat");
    if (!stat) return std::nullopt;
    return identityFromStat(pid, *stat);
}

ProcessFacts LinuxProcessSource::factsFromAreas(std::int32_t pid, std::string_view cmdline,
                                                std::string_view environArea) {
    // A process without an arguments area (a kernel thread, an ended process) is unreadable.
    if (cmdline.empty()) return {};
    ProcessFacts facts;
    facts.pid = pid;
    // Empty arguments are kept, so positions match the real command line: "a", NUL, NUL, "b", NUL
    // gives "a", "" and "b". The closing NUL adds no further argument.
    for (std::size_t pos = 0; pos < cmdline.size();)
        facts.arguments.push_back(Text::repairUtf8(nextString(cmdline, pos)));
    for (std::size_t pos = 0; pos < environArea.size();) {
        std::string entry = Text::repairUtf8(nextString(environArea, pos));
        // An empty string ends the environment, so whatever follows two NULs in a row is not read
        // as variables.
        if (entry.empty()) break;
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        // Split at the first '=', so "A=b=c" sets A to "b=c". If a name occurs twice the later
        // entry wins.
        facts.environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return facts;
}

std::optional<std::int32_t> LinuxProcessSource::parentID(std::int32_t pid) const {
    auto stat = readProcFile(pid, "stat");
    if (!stat || stat->empty()) return std::nullopt;
    return parentFromStat(*stat);
}

ProcessFacts LinuxProcessSource::facts(std::int32_t pid) const {
    auto cmdline = readProcFile(pid, "cmdline");
    if (!cmdline) return {};
    auto env = readProcFile(pid, "environ");
    // The system may refuse the environment of another user's process although its arguments can
    // be read. The facts are then empty as a whole, never arguments without an environment.
    if (!env) return {};
    return factsFromAreas(pid, *cmdline, *env);
}

namespace ProcessAncestry {

const ProcessSource& systemProcesses() {
    // Built at the first call and kept until the program ends, so the reference may be held.
    static const LinuxProcessSource source;
    return source;
}

std::optional<std::int32_t> parent(std::int32_t pid, const ProcessSource& source) {
    auto ppid = source.parentID(pid);
    // Process 1, the first one started, counts as no parent, just as 0 does. chain() stops at the
    // same bound.
    if (!ppid || *ppid < 2) return std::nullopt;
    return ppid;
}

ProcessFacts facts(std::int32_t pid, const ProcessSource& source) { return source.facts(pid); }

std::optional<ProcessIdentity> identity(std::int32_t pid, const ProcessSource& source) {
    // Checked here so that no source is asked about a pid that cannot name a process.
    if (pid < 1) return std::nullopt;
    return source.identity(pid);
}

std::vector<std::string> arguments(std::int32_t pid, const ProcessSource& source) {
    return source.facts(pid).arguments;
}

// The starting process counts towards the depth: from 500 with parents 400 and 300, a depth of 2
// gives 500 and 400. The depth also bounds the walk if pids change hands during it.
std::vector<ProcessFacts> chain(std::int32_t from, int depth, const ProcessSource& source) {
    std::vector<ProcessFacts> members;
    if (depth <= 0) return members;
    std::int32_t pid = from;
    for (;;) {
        // A process whose facts cannot be read still gets its place, as empty facts. The parent is
        // asked for separately, so the walk can go on past it.
        members.push_back(source.facts(pid));
        if (members.size() >= static_cast<std::size_t>(depth)) break;
        auto ppid = source.parentID(pid);
        if (!ppid || *ppid <= 1) break;
        pid = *ppid;
    }
    return members;
}

// Three places are tried in turn: the executables' bundles, the environment passed in, then the
// environments in the chain. The bundles are searched from the farthest process, the chain's
// environments from the nearest. Without a lookup function the first step gives nothing.
std::optional<std::string> hostApp(const std::vector<ProcessFacts>& chain,
                                   const std::map<std::string, std::string>& environment,
                                   const BundleLookup& bundleID) {
    // The farthest application wins: an agent in a terminal inside an editor reports the editor.
    for (auto member = chain.rbegin(); member != chain.rend(); ++member) {
        if (member->arguments.empty()) continue;
        const std::string& program = member->arguments.front();
        if (!program.starts_with('/')) continue;
        // "/Applications/A.app/Contents/MacOS/A" yields the bundle "/Applications/A.app". The
        // first match counts, so for a bundle nested in another the outer one is looked up.
        std::size_t at = program.find(bundleMarker);
        if (at == std::string::npos) continue;
        std::string bundle = program.substr(0, at) + ".app";
        if (bundleID)
            if (auto id = bundleID(bundle)) return id;
    }
    if (auto own = environment.find(std::string(bundleKey)); own != environment.end())
        return own->second;
    for (const ProcessFacts& member : chain)
        if (auto it = member.environment.find(std::string(bundleKey));
            it != member.environment.end())
            return it->second;
    return std::nullopt;
}

// Gives no identifier for any path, so hostApp() with this as its lookup goes on to the
// environments.
std::optional<std::string> bundleIdentifier(const std::string&) { return std::nullopt; }

// Writes the form that hostProcesses() reads back: readable processes 500 and 400 give
// "pid:500,400". Unreadable ones are left out, so neighbours in the text need not be parent and
// child.
std::string ancestorsHost(const std::vector<ProcessFacts>& chain) {
    std::string host;
    for (const ProcessFacts& member : chain) {
        if (member.pid <= 0) continue;
        // The prefix comes with the first id, so a chain without a readable process gives an empty
        // string and not a bare "pid:".
        host += host.empty() ? "pid:" : ",";
        host += std::to_string(member.pid);
    }
    return host;
}

std::vector<std::int32_t> hostProcesses(std::string_view host) {
    constexpr std::string_view prefix = "pid:";
    if (!host.starts_with(prefix)) return {};
    host.remove_prefix(prefix.size());
    // Ids separated by single commas: "pid:" alone, a trailing comma or an empty id is no host.
    std::vector<std::int32_t> pids;
    for (;;) {
        std::int32_t pid = 0;
        auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), pid);
        // One bad id voids the whole list, including ids already gathered: "pid:12,x" gives
        // nothing. An empty rest fails here too, which is how a trailing comma is caught, and so
        // does an id too large for 32 bits.
        if (ec != std::errc{} || pid <= 0) return {};
        pids.push_back(pid);
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        if (host.empty()) return pids;
        if (host.front() != ',') return {};
        host.remove_prefix(1);
    }
}

std::optional<std::string> controllingTerminal(const std::vector<ProcessFacts>& chain,
                                               const ProcessSource& source) {
    // The nearest process with a terminal decides. One that has none is passed over, so a detached
    // helper gets the terminal of its closest ancestor that has one.
    for (const ProcessFacts& member : chain) {
        if (member.pid <= 0) continue;
        if (auto terminal = source.terminal(member.pid)) return terminal;
    }
    return std::nullopt;
}

std::map<std::string, std::string> ownEnvironment() {
    std::map<std::string, std::string> env;
    // environ itself can be null once the environment has been cleared. The strings are copied, so
    // later changes to the environment leave the map as it was.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        env[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
    return env;
}

std::string_view programName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Only slashes are left of "/" or "//", and cutting after the last one would give an empty
    // name. Otherwise "/usr/bin/agy/" gives "agy". The result is a view into the path passed in
    // and must not outlive it.
    if (path == "/") return path;
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Each inner vector is one process's command line, and a single match is enough. The program name
// is tested first because other programs use -p too: "/usr/bin/agy -p hi" matches, "node -p 1"
// does not.
bool isAntigravityPrintMode(const std::vector<std::vector<std::string>>& argumentVectors) {
    for (const auto& arguments : argumentVectors) {
        if (arguments.empty()) continue;
        std::string_view name = programName(arguments.front());
        if (name != "agy" && !name.starts_with("antigravity")) continue;
        // Starts at 1 to pass over the program itself. The flag counts at any later position.
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            if (a == "-p" || a == "--print" || a == "--prompt" || a.starts_with("--print="))
                return true;
        }
    }
    return false;
}

}  // namespace ProcessAncestry
}  // namespace pindle
