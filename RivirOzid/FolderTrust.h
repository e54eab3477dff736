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
// such link in a sticky folder). The way is walked as the kernel resolves it: a link met on it
// is judged, and so is every folder and link on the way to what it points at, link after link,
// so a link of the user's that leads through another account's folder or link is caught. A
// folder is named as it stands on the way as written (what a link leads to by the link's name),
// else by where it is; one met twice is named once. The folders above `top` are not judged;
// outside it the way is judged from the root. Folders not there yet are not judged: they will
// be made ours. Empty when the whole way is safe.
std::vector<std::filesystem::path> exposedFoldersOnWay(const std::filesystem::path& top,
                                                       const std::filesystem::path& folder,
                                                       const Accounts::Source& accounts = {});
// The first of them, or nothing.
std::optional<std::filesystem::path> exposedFolderOnWay(const std::filesystem::path& top,
                                                        const std::filesystem::path& folder,
                                                        const Accounts::Source& accounts = {});

// Whether the file read as `contents` from `file` could have been written by this user alone:
// it is the user's, and neither its mode nor its ACL lets anyone else write it (the rule of
// Accounts::onlyUserMayWrite). What another account could have written is not the user's word.
bool onlyUserMayChange(const std::filesystem::path& file, const Contents& contents,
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
