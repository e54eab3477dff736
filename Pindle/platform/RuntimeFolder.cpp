#include "platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "RivirOzid/Files.h"

namespace pindle {

namespace {

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

}  // namespace

void useRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set == '/') return;
    const std::string uid = std::to_string(::getuid());
    const std::filesystem::path session = "/run/user/" + uid;
    if (isPrivateFolder(session)) {
        ::setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
        return;
    }
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) return;
    const std::filesystem::path own = temporary / ("pindle-runtime-" + uid);
    // Made 0700, or refused when someone else's folder is in its place.
    if (!Files::makePrivateFolder(own) && isPrivateFolder(own))
        ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
}

}  // namespace pindle
