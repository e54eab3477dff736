#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindle {

// What is known of one process. Unreadable processes have empty facts (pid 0).
struct ProcessFacts {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::int32_t pid = 0;

    bool operator==(const ProcessFacts&) const = default;
};

// One process, told apart from any later one that takes over its id: the id with the process's
// start time (the kernel's clock ticks after boot).
struct ProcessIdentity {
    std::int32_t pid = 0;
    std::uint64_t started = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// Where process facts come from: the kernel on a live system, a table in tests.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // The parent id from the process's record (possibly 0 or 1); nothing when the record
    // cannot be read.
    virtual std::optional<std::int32_t> parentID(std::int32_t pid) const = 0;
    // Never fails: empty facts when the process's arguments or environment cannot be read.
    virtual ProcessFacts facts(std::int32_t pid) const = 0;
    // The device path of the process's controlling terminal ("/dev/pts/3"); nothing when it
    // has none or it cannot be told.
    virtual std::optional<std::string> terminal(std::int32_t) const { return std::nullopt; }
    // The process under the id while it runs; nothing when there is none, when it has ended
    // and waits for its parent to collect it, or when it cannot be read.
    virtual std::optional<ProcessIdentity> identity(std::int32_t) const { return std::nullopt; }
};

// Reads /proc. A process is readable only when both its arguments and its environment are,
// so processes of other users, ended ones and kernel threads give empty facts.
class LinuxProcessSource final : public ProcessSource {
public:
    std::optional<std::int32_t> parentID(std::int32_t pid) const override;
    ProcessFacts facts(std::int32_t pid) const override;
    // From the terminal's device number in /proc/<pid>/stat: a pseudo-terminal or a virtual
    // console whose device file under /dev carries that very number.
    std::optional<std::string> terminal(std::int32_t pid) const override;
    // From the state and start time in /proc/<pid>/stat.
    std::optional<ProcessIdentity> identity(std::int32_t pid) const override;

    // The parent id from the text of /proc/<pid>/stat (the name in parentheses may itself hold
    // spaces and parentheses).
    static std::optional<std::int32_t> parentFromStat(std::string_view stat);
    // The controlling terminal's device number from the same text (0: none).
    static std::optional<std::uint32_t> terminalFromStat(std::string_view stat);
    // The identity from the same text: nothing for an ended process (state Z, X or x).
    static std::optional<ProcessIdentity> identityFromStat(std::int32_t pid, std::string_view stat);
    // Where a terminal of that device number lives under /dev, checked against the file's own
    // number; nothing for any other kind of device.
    static std::optional<std::string> terminalPath(std::uint32_t device);
    // Facts from the bytes of /proc/<pid>/cmdline and /proc/<pid>/environ.
    static ProcessFacts factsFromAreas(std::int32_t pid, std::string_view cmdline,
                                       std::string_view environArea);
};

// Walks the ancestors of a process and reads their arguments and environments; never changes
// anything.
namespace ProcessAncestry {

// The live system's processes.
const ProcessSource& systemProcesses();

// Nothing when the record cannot be read or the parent is below 2 (none, or the first process).
std::optional<std::int32_t> parent(std::int32_t pid,
                                   const ProcessSource& source = systemProcesses());
ProcessFacts facts(std::int32_t pid, const ProcessSource& source = systemProcesses());
std::vector<std::string> arguments(std::int32_t pid,
                                   const ProcessSource& source = systemProcesses());

// The process under the id while it runs (see ProcessSource::identity); nothing for ids below 1.
std::optional<ProcessIdentity> identity(std::int32_t pid,
                                        const ProcessSource& source = systemProcesses());

// The given process first, then its parent, and so on, at most `depth` members.
std::vector<ProcessFacts> chain(std::int32_t from, int depth,
                                const ProcessSource& source = systemProcesses());

// An application bundle path to its bundle identifier, or nothing.
using BundleLookup = std::function<std::optional<std::string>(const std::string& bundlePath)>;

// The application hosting the chain: the farthest application bundle whose identifier
// `bundleID` knows, else the caller's "__CFBundleIdentifier", else the nearest member's.
std::optional<std::string> hostApp(const std::vector<ProcessFacts>& chain,
                                   const std::map<std::string, std::string>& environment,
                                   const BundleLookup& bundleID);

// Where no application names itself, the host is told by the processes of the chain: "pid:"
// and their ids, nearest first ("pid:4242,4100,3000"). Whichever of them owns the window in
// front hosts the session. A bundle identifier never holds a ':', so the two never mix. Empty
// when no member's id is known.
std::string ancestorsHost(const std::vector<ProcessFacts>& chain);
// The ids of a host of that form; empty for any other host.
std::vector<std::int32_t> hostProcesses(std::string_view host);

// The controlling terminal of the nearest member of the chain that has one.
std::optional<std::string> controllingTerminal(const std::vector<ProcessFacts>& chain,
                                               const ProcessSource& source = systemProcesses());

// Linux has no application bundles, so no path names one.
std::optional<std::string> bundleIdentifier(const std::string& bundlePath);

// The calling process's own environment.
std::map<std::string, std::string> ownEnvironment();

// Some vector runs "agy" or an "antigravity…" program with "-p", "--print", "--prompt" or
// "--print=…" after it.
bool isAntigravityPrintMode(const std::vector<std::vector<std::string>>& argumentVectors);

// The last path component: the text after the last "/", a trailing "/" ignored.
std::string_view programName(std::string_view path);

}  // namespace ProcessAncestry
}  // namespace pindle
