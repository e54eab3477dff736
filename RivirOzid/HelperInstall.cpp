#include "RivirOzid/HelperInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "RivirOzid/ConfigFile.h"

namespace pindle::HelperInstall {

std::filesystem::path stableURL(const std::filesystem::path& home) {
    return home / "Library/Application Support/Pindle/bin/pindle-hook";
}

std::filesystem::path bundledURL(const std::filesystem::path& appDirectory) {
    return appDirectory / "pindle-hook";
}

bool sync(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto source = ConfigFile::read(from, true);
    if (!source)
        throw std::filesystem::filesystem_error("read", from,
                                                std::make_error_code(std::errc::no_such_file_or_directory));

    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0755) {
        try {
            if (ConfigFile::read(to) == source) return false;
        } catch (const std::exception&) {
            // Unreadable: copy again.
        }
    }

    const std::filesystem::path folder = to.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    const std::filesystem::path temporary = folder / (".pindle-hook-" + ConfigFile::uuidText());
    ConfigFile::createExclusive(temporary, *source, 0755);
    if (std::rename(temporary.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::runtime_error(std::strerror(error));
    }
    return true;
}

}  // namespace pindle::HelperInstall
