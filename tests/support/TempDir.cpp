/*
 * Gives tests temporary folders, file helpers, scoped environment variables and a PATH of their
 * own. usePrivatePath has to run before the path getters are of use: it stores the home and the
 * starting PATH in function-local statics, which systemPath, standInFolder and machinePath read
 * back.
 */
#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pindle::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pindle-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the real folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Goes one component at a time, so a/b/c makes a, then a/b, then a/b/c. A folder that exists keeps
// its mode.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        ::mkdir(partial.c_str(), 0700);
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    makeFolders(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Only the name's pointer is kept, so the string must outlive this object. The old value is
// copied, since setenv may invalidate what getenv returned.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

namespace {

std::filesystem::path& privatePathHome() {
    static std::filesystem::path home;
    return home;
}

std::string& startingPath() {
    static std::string path;
    return path;
}

// The agents' command-line tools, as the app looks for them.
bool isAgentTool(const std::string& name) {
    for (const char* tool : {"claude", "codex", "agy", "grok"})
        if (name == tool) return true;
    return false;
}

}  // namespace

void usePrivatePath(const std::filesystem::path& home) {
    // Set first, because standInFolder and systemPath derive their results from it.
    privatePathHome() = home;
    if (const char* path = std::getenv("PATH")) startingPath() = path;
    makeFolders(standInFolder());
    const std::filesystem::path system = home / "system";
    makeFolders(system);
    // Links to every program of the system folders, the first of a name winning as on PATH.
    for (const char* folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        // A folder that cannot be opened sets this and is skipped.
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (isAgentTool(name)) continue;
            // Kept apart from `error`, so that a name already linked does not end the loop.
            std::error_code taken;
            std::filesystem::create_symlink(it->path(), system / name, taken);
        }
    }
    ::setenv("PATH", (standInFolder().string() + ":" + systemPath()).c_str(), 1);
}

std::string machinePath() { return startingPath(); }

std::string systemPath() { return (privatePathHome() / "system").string(); }

std::filesystem::path standInFolder() { return privatePathHome() / "stand-ins"; }

std::filesystem::path testHome() {
    const char* home = std::getenv("HOME");
    // Empty when HOME is unset, as a path cannot be built from null.
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace pindle::test
