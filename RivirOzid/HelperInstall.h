#pragma once
#include <filesystem>

#include "RivirOzid/Accounts.h"

namespace pindle::HelperInstall {

// The hook executable shipped with the app: beside the app's own executable.
std::filesystem::path bundledURL(const std::filesystem::path& appDirectory);

// Copies the hook executable to the destination with mode 0755, in a private folder, through a
// temporary file renamed over it, so an agent starting it meanwhile runs either the old or the
// new file. Returns false, writing nothing, when the destination is already a regular file of
// mode 0755 with the same bytes. Throws std::system_error; InstallerError::exposedFolder, with
// the folder as its path, when someone else could change a folder from the home folder down to
// the destination's (even when the destination is up to date; the folders' groups are looked
// up in `accounts`).
bool sync(const std::filesystem::path& from, const std::filesystem::path& to,
          const Accounts::Source& accounts = {});

}  // namespace pindle::HelperInstall
