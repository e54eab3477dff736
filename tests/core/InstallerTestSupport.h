#pragma once
// Helpers shared by the tests of the configuration-file writers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "RivirOzid/InstallerError.h"
#include "support/TempDir.h"

namespace pindle::test {

inline std::string installerFixture(const std::string& name) {
    return readFile(std::filesystem::path(PINDLE_FIXTURES) / "installer" / name);
}

// The names in a folder, so a test can see that nothing was left or added beside a file.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::set<std::string> namesStartingWith(const std::filesystem::path& folder,
                                               const std::string& prefix) {
    std::set<std::string> result;
    for (const auto& name : namesIn(folder))
        if (name.starts_with(prefix)) result.insert(name);
    return result;
}

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

// Runs the call, expecting it to throw; returns the user's text of what it threw.
inline std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return userText(error);
    }
    ADD_FAILURE() << "expected a failure";
    return {};
}

inline const std::string notJsonText = "Ayar dosyası geçerli JSON değil, dokunulmadı.";
inline const std::string invalidConfigText = "Ayar dosyası beklenen biçimde değil, dokunulmadı.";
inline const std::string unsafePathText = "Ayar dosyası bir sembolik bağ, dokunulmadı.";
inline const std::string concurrentText = "Ayar dosyası o sırada değişti. Yeniden dene.";
inline const std::string noPermissionText = "Ayar dosyasına yazma izni yok.";

}  // namespace pindle::test
