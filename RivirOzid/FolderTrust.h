#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "RivirOzid/Accounts.h"
#include "RivirOzid/Files.h"

// Whether nobody but this user could change a folder and the way to it, and folders made on
// that condition. Apart from Files.cpp: the hook reads and writes files but judges no folder,
// so it never links the account lookups these need.
namespace pindle::Files {

// The folders on the way from `top` down to `folder` that someone other than this user could
// change, from the top down: one owned by anyone but this user or root, or one that others may
// write, or its group unless that group holds this user alone (Accounts::onlyUserMayWrite, an
// extended ACL's entries included), without the sticky bit on; and a symbolic link owned by
// anyone but this user or root, which its owner may point elsewhere (as the kernel follows no
// such link in a sticky folder). The way is taken twice, as written (each folder as a link
// there leads, and the folders holding the links) and with every link resolved; a folder met
// on both is named once. It starts at the root when `folder` is not under `top`. Folders not
// there yet are not judged: they will be made ours. Empty when the whole way is safe.
std::vector<std::filesystem::path> exposedFoldersOnWay(const std::filesystem::path& top,
                                                       const std::filesystem::path& folder,
                                                       const Accounts::Source& accounts = {});
// The first of them, or nothing.
std::optional<std::filesystem::path> exposedFolderOnWay(const std::filesystem::path& top,
                                                        const std::filesystem::path& folder,
                                                        const Accounts::Source& accounts = {});

// Makes the folder and its missing parents, each 0700 whatever the umask, for files that are
// not secret but that nobody else may change (the settings). What stands there already may be
// open to read and may be a link, which is followed; it is refused, before anything is made,
// when someone else could change a folder on the way to it from the home folder
// (exposedFolderOnWay; the error's code is InstallerError::exposedFolder and its path that
// folder), and when it is not a folder (action "refuse", ENOTDIR).
[[nodiscard]] std::optional<Error> makeUserFolder(const std::filesystem::path& folder,
                                                  const Accounts::Source& accounts = {});

}  // namespace pindle::Files
