/*
 * Keeps the installed hook executable equal to the shipped one. The source is read first and the
 * way to the destination judged next, so a missing source or an exposed folder throws before
 * anything at the destination changes.
 */
#include "RivirOzid/HelperInstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"

namespace pindle::HelperInstall {

std::filesystem::path bundledURL(const std::filesystem::path& appDirectory) {
    return appDirectory / "pindle-hook";
}

bool sync(const std::filesystem::path& from, const std::filesystem::path& to, const Accounts::Source& accounts) {
    const auto source = ConfigFile::read(from, true);
    if (!source)
        throw std::filesystem::filesystem_error("read", from,
                                                std::make_error_code(std::errc::no_such_file_or_directory));

    // Whoever can change a folder on the way can swap the program every agent runs, the one in
    // place too.
    if (to.has_parent_path())
        if (auto exposed = Files::exposedFolderOnWay(Places::home().value_or("/"), to.parent_path(), accounts))
            throw std::filesystem::filesystem_error("refuse", *exposed,
                                                    make_error_code(InstallerError::exposedFolder));

    // lstat does not follow a symbolic link, so a link here counts as out of date even when it
    // leads to equal bytes. The mask 07777 takes in the set-ID and sticky bits, so 04755 is copied
    // again as well.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0755) {
        try {
            if (ConfigFile::read(to) == source) return false;
        } catch (const std::exception&) {
            // Unreadable: copy again.
        }
    }

    if (to.has_parent_path()) Files::check(Files::makePrivateFolder(to.parent_path()));
    Files::check(Files::writeAtomically(to, *source, 0755));
    return true;
}

}  // namespace pindle::HelperInstall
