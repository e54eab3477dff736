#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"

namespace pindle {

namespace {

namespace fs = std::filesystem;

bool isPrivateFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

// The folder, made private when missing; nothing when what is there is not ours alone.
std::optional<fs::path> ownFolder(const fs::path& folder, const fs::path& ours) {
    if (!Files::makePrivateFolder(folder, ours) && isPrivateFolder(folder)) return folder;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> runtimeFolder(const fs::path& session, const fs::path& temporary,
                                      const std::optional<fs::path>& support) {
    if (isPrivateFolder(session)) return session;
    std::error_code error;
    if (fs::is_directory(temporary, error)) {
        const fs::path own = temporary / ("pindle-runtime-" + std::to_string(::getuid()));
        if (auto folder = ownFolder(own, own)) return folder;
    }
    // No usable temporary folder: one inside our own support folder.
    if (support) return ownFolder(*support / "runtime", *support);
    return std::nullopt;
}

void useRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set == '/') return;
    const fs::path session = "/run/user/" + std::to_string(::getuid());
    // The temporary folder holds even when TMPDIR names a missing one.
    if (auto folder = runtimeFolder(session, Places::temporaryFolder(), Places::supportFolder()))
        ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
}

}  // namespace pindle
