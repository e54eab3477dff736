#pragma once
#include <filesystem>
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

// Small file helpers for fixtures.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The home folder every test binary runs with (a temporary folder; see TestMain.cpp).
std::filesystem::path testHome();

}  // namespace pindle::test
