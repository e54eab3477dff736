#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/RuntimeFolder.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Qt needs a runtime folder; without one it makes its own at the root of the file system (or
// fails), so one of ours stands in whenever the session's is missing or not private.
TEST(RuntimeFolder, TheSessionsElseOneOfOurs) {
    const std::string own = "pindle-runtime-" + std::to_string(::getuid());
    const struct {
        const char* name;
        std::function<void(const fs::path& root)> prepare;
        // Under the test's folder; nothing for no folder at all.
        std::optional<std::string> expected;
        bool withSupport = true;
    } cases[] = {
        {"the session's private folder", [](const fs::path& root) { test::makeFolders(root / "session"); },
         "session"},
        {"no session folder", [](const fs::path&) {}, "tmp/" + own},
        {"a session folder others may enter",
         [](const fs::path& root) {
             test::makeFolders(root / "session");
             fs::permissions(root / "session", fs::perms(0755));
         },
         "tmp/" + own},
        // TMPDIR may name a folder that is not there.
        {"a missing temporary folder", [](const fs::path& root) { fs::remove(root / "tmp"); },
         "support/runtime"},
        {"someone's folder in our place in the temporary folder",
         [&](const fs::path& root) {
             test::makeFolders(root / "tmp" / own);
             fs::permissions(root / "tmp" / own, fs::perms(0777));
         },
         "support/runtime"},
        {"nowhere at all", [](const fs::path& root) { fs::remove(root / "tmp"); }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        test::makeFolders(root / "tmp");
        c.prepare(root.path());
        const std::optional<fs::path> support =
            c.withSupport ? std::optional<fs::path>(root / "support") : std::nullopt;
        const std::optional<fs::path> folder = runtimeFolder(root / "session", root / "tmp", support);
        if (!c.expected) {
            EXPECT_EQ(folder, std::nullopt);
            continue;
        }
        EXPECT_EQ(folder, root / *c.expected);
        if (folder) {
            EXPECT_EQ(modeOf(*folder), 0700u);
        }
    }
}

}  // namespace
}  // namespace pindle
