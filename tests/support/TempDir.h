#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace pindle::test {

// A fresh folder under the system temporary folder, removed with everything in it on
// destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Small file helpers for fixtures. Missing folders are made 0700, as the app makes its own
// (it refuses a folder of its own that others may enter).
void makeFolders(const std::filesystem::path& folder);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Sets (or, given nullptr, unsets) an environment variable for one scope, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The home folder every test binary runs with (a temporary folder; see TestMain.cpp).
std::filesystem::path testHome();

// Every test runs with PATH = standInFolder():systemPath() (see TestMain.cpp). The system's
// programs, without the agents' command-line tools a user of this machine may have installed
// among them: a test finds only the agents it puts in place. Give it to the programs a test
// starts in place of "/usr/bin:/bin".
std::string systemPath();
// Where a test puts stand-ins of programs it wants found on PATH; empty at the start.
std::filesystem::path standInFolder();
// The PATH the test binary was started with, for a test that wants a real tool of this
// machine: it looks there and skips itself when the tool is missing.
std::string machinePath();
// Makes the two folders above in `home` and sets PATH to them, keeping the PATH it replaces
// as machinePath(); the test main does it once.
void usePrivatePath(const std::filesystem::path& home);

}  // namespace pindle::test
