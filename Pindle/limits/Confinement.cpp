#include "limits/Confinement.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "RivirOzid/Places.h"
#include "RivirOzid/ToolLocation.h"
#include "limits/ToolRunner.h"

namespace pindle {

namespace {

// What every stand-in opener does: say no and fail, as an opener with nothing to open with.
constexpr std::string_view refusal =
    "#!/bin/sh\necho \"$(basename \"$0\"): opening applications and pages is not allowed here\" >&2\nexit 1\n";

bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.starts_with(root) &&
                            (root.ends_with('/') || path[root.size()] == '/'));
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeScript(const std::string& path, std::string_view text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// A private folder holding the refusing openers and an empty runtime folder.
std::optional<std::string> makeScratch() {
    std::string pattern = (Places::temporaryFolder() / "pindle-tool-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::nullopt;
    bool made = mkdir((pattern + "/openers").c_str(), 0700) == 0 &&
                mkdir((pattern + "/runtime").c_str(), 0700) == 0;
    for (const char* opener : refusedOpeners)
        made = made && writeScript(pattern + "/openers/" + opener, refusal);
    if (made) return pattern;
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return std::nullopt;
}

std::string valueOf(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// bubblewrap around the command: the whole system as it is, but with fresh, empty /tmp and
// runtime folders, so that no display or bus socket can be reached by its path. The folders of
// the run itself that lie in them (home, the tool, its working folder, its PATH, the scratch
// folder) are bound back. Signals go to bubblewrap, which is the runner's own child; ending it
// ends the tool with everything it started.
std::vector<std::string> wrapped(const ChildProcess::Launch& launch, const std::string& bwrap,
                                 const std::string& parentRuntime) {
    std::vector<std::string> hidden{"/tmp"};
    if (const std::string own = "/run/user/" + std::to_string(getuid()); isFolder(own))
        hidden.push_back(own);
    if (isFolder(parentRuntime) && parentRuntime != "/" &&
        std::none_of(hidden.begin(), hidden.end(),
                     [&](const std::string& root) { return inside(parentRuntime, root); }))
        hidden.push_back(parentRuntime);

    std::vector<std::string> wanted{valueOf(launch.environment, "HOME"), folderOf(launch.argv.front()),
                                    launch.directory.value_or(""), launch.scratch.value_or("")};
    for (std::string& entry : ToolLocation::splitPath(valueOf(launch.environment, "PATH"))) wanted.push_back(std::move(entry));
    std::erase_if(wanted, [&](const std::string& path) {
        return !isFolder(path) || std::find(hidden.begin(), hidden.end(), path) != hidden.end() ||
               std::none_of(hidden.begin(), hidden.end(),
                            [&](const std::string& root) { return inside(path, root); });
    });
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::vector<std::string> kept;
    for (const std::string& path : wanted)
        if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return inside(path, k); }))
            kept.push_back(path);

    std::vector<std::string> argv{bwrap, "--dev-bind", "/", "/"};
    for (const std::string& root : hidden) argv.insert(argv.end(), {"--tmpfs", root});
    for (const std::string& path : kept) argv.insert(argv.end(), {"--bind", path, path});
    // Its own process tree, which ends as a whole when bubblewrap is ended: nothing the tool
    // started outlives the run.
    argv.insert(argv.end(), {"--unshare-pid", "--die-with-parent"});
    if (launch.directory) argv.insert(argv.end(), {"--chdir", *launch.directory});
    argv.push_back("--");
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    return argv;
}

}  // namespace

std::optional<ChildProcess::Launch> confine(ChildProcess::Launch launch,
                                            const Confinement& confinement) {
    if (launch.argv.empty()) return std::nullopt;
    const std::optional<std::string> scratch = makeScratch();
    if (!scratch) return std::nullopt;
    launch.scratch = scratch;
    auto& environment = launch.environment;
    const std::string parentRuntime = valueOf(environment, "XDG_RUNTIME_DIR");
    const std::string openers = *scratch + "/openers";
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) environment.erase(name);
    // An unset address would fall back to the runtime folder's bus.
    environment["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    environment["XDG_RUNTIME_DIR"] = *scratch + "/runtime";
    environment["BROWSER"] = openers + "/x-www-browser";
    const std::string path = valueOf(environment, "PATH");
    environment["PATH"] = path.empty() ? openers : openers + ":" + path;
    if (confinement.bwrap) launch.argv = wrapped(launch, *confinement.bwrap, parentRuntime);
    return launch;
}

const Confinement& Confinement::available() {
    static const Confinement found = [] {
        const Confinement trial{"/usr/bin/bwrap"};
        if (!ToolLocation::isExecutable(*trial.bwrap)) return Confinement{};
        std::optional<ChildProcess::Launch> launch =
            confine({{"/bin/true"}, ToolRunner::currentEnvironment(), std::nullopt, std::nullopt}, trial);
        if (!launch) return Confinement{};
        std::optional<ChildProcess> child = ChildProcess::start(std::move(*launch), {});
        if (!child) return Confinement{};
        if (!child->waitExit(5)) child->signal(SIGKILL);
        return child->reap() == 0 ? trial : Confinement{};
    }();
    return found;
}

}  // namespace pindle
