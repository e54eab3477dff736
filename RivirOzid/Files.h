#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "RivirOzid/InstallerError.h"

// The two ways anything of ours reaches the disk: a folder only this user can enter, and a
// file replaced in one step, so a crash leaves either the old bytes or the new ones. And the
// one way every file is read, ours or another program's: a regular file, opened without
// waiting, in bounded size.
namespace pindle::Files {

// What failed, on which path, and why; nothing returned means success.
struct Error {
    std::string action;  // "create", "write", "rename", ... or "refuse" for an unsafe folder
    std::filesystem::path path;
    std::error_code code;

    // "cannot create /a/b: Permission denied"
    std::string message() const;
    // What the user is told (faultText()): a folder refused as not private is unsafe, one that
    // is not a folder is something else in its place.
    std::error_code reason() const;
};

// "." and ".." resolved by name, without a trailing slash.
std::filesystem::path plain(const std::filesystem::path& path);

// Throws the error as a std::filesystem::filesystem_error carrying its code and path.
[[noreturn]] void raise(const Error& error);
// Raises the error, if any.
void check(const std::optional<Error>& error);
// The same as an ObjectFault about `object`, so the user's text names it; a folder refused as
// not private is told as unsafe.
void check(const std::optional<Error>& error, FaultObject object);

// Creates the folder and its missing parents, each 0700 whatever the umask. Every folder from
// `ours` down to `folder` (`ours` is `folder` itself or one above it) must be a real folder
// (not a link) of this user that nobody else may enter, and is checked before anything is
// made inside it: one with a wider mode or another owner is refused, not repaired, as it may
// not be ours, and nothing is created through it. The folders above `ours` are the user's:
// made when missing, links among them followed. An `ours` not above `folder` counts as
// `folder` itself.
[[nodiscard]] std::optional<Error> makePrivateFolder(const std::filesystem::path& folder,
                                                     const std::filesystem::path& ours);
// The same from the topmost of our own folders (the support, log and config folders of Places)
// that holds `folder`, else for `folder` alone.
[[nodiscard]] std::optional<Error> makePrivateFolder(const std::filesystem::path& folder);
// What makePrivateFolder() would refuse on the way to `folder`, without making anything: a
// file read from there is read from where it would be written, or not at all. Nothing when
// the way is ours, or when a part of it is missing (nothing is there to read).
[[nodiscard]] std::optional<Error> privateFolderRefusal(const std::filesystem::path& folder);

// Makes the folder and its missing parents, each given `mode` whatever the umask (0700, or 0755
// for what others may read), so that no folder the app makes is open to its group. What stands
// there already is left as it is, links followed; something else in the folder's place is
// refused (action "refuse", ENOTDIR).
[[nodiscard]] std::optional<Error> makeFolders(const std::filesystem::path& folder, mode_t mode);

// The name of a temporary file or folder of ours on its way to becoming `file`: beside it, so
// a rename puts it in place in one step, hidden, and marked as ours, so that the sweep of
// leftovers never takes a file a person named: ".<name>.pindle-tmp-" and `unique`, six letters
// or digits ("XXXXXX" gives the pattern mkostemp and mkdtemp fill in).
std::filesystem::path temporaryName(const std::filesystem::path& file, std::string_view unique);
// Whether `name`, a name in the folder of `file`, is such a name of `file`.
bool isTemporaryOf(const std::filesystem::path& file, std::string_view name);

// Writes `bytes` to a new temporary file beside `file` (temporaryName(), mode 0600 from its
// first byte, closed on exec), flushes it to the disk and gives it `mode`; its path goes to
// `temporary`. On failure nothing is left behind.
[[nodiscard]] std::optional<Error> writeTemporary(const std::filesystem::path& file,
                                                  std::string_view bytes, mode_t mode,
                                                  std::filesystem::path& temporary);

// Replaces `file` with `bytes`: a temporary file written by writeTemporary() is renamed over
// the file, and the folder's entry is flushed too. A link at `file` is replaced, never
// followed. On failure the temporary file is gone and the old file is untouched.
[[nodiscard]] std::optional<Error> writeAtomically(const std::filesystem::path& file,
                                                   std::string_view bytes, mode_t mode = 0600);

// Bytes past which a whole-file read gives up: far above any file we read whole (our settings,
// the limits cache, the agents' small state files), low enough that a hostile one costs little.
inline constexpr std::size_t wholeFileLimit = 64 * 1024 * 1024;

// Whether a read goes through a symbolic link at the name: never for our own files (we only
// write regular files there), through it for the agents' files, which may be linked anywhere.
enum class Links { refuse, follow };

// A file opened for reading only when it is a regular file. It is opened without waiting on a
// FIFO and without taking a terminal, then checked with fstat on the open descriptor, so a name
// swapped for a FIFO or a device between a listing and the open still hands over nothing.
class Input {
public:
    Input(const std::filesystem::path& file, Links links);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Who owned it, its mode and its group when it was opened.
    uid_t owner() const { return owner_; }
    mode_t mode() const { return mode_; }
    gid_t group() const { return group_; }
    // Why it is not open: an errno value; EISDIR for a folder, EINVAL for anything else that
    // is not a regular file.
    int error() const { return error_; }

    // Appends bytes from the current position until the end or until `out` holds `limit`
    // bytes; false on a read error.
    bool readUpTo(std::size_t limit, std::string& out) const;
    // Whether the file holds `expected` at `offset` (read without moving the position): a file
    // that only grew still holds what was read of it.
    bool holdsAt(std::uint64_t offset, std::string_view expected) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    uid_t owner_ = static_cast<uid_t>(-1);
    mode_t mode_ = 0;
    gid_t group_ = static_cast<gid_t>(-1);
    int error_ = 0;
};

// A file as it is on the disk, read whole. Anything but a regular file is unreadable, and so is
// a file of more than `limit` bytes (`tooLarge`), which is refused from its size without being
// read. Missing means nothing is at the name (a file in place of a folder on the way included).
struct Contents {
    enum class Status { missing, read, unreadable };
    Status status = Status::missing;
    std::string bytes;
    // Why it is unreadable, for the log.
    std::string problem;
    // The same for the user's text (faultText()): the errno (EISDIR, EINVAL for anything else
    // but a regular file), InstallerError::unsafePath for a refused link, EFBIG for `tooLarge`.
    std::error_code error;
    bool tooLarge = false;
    // Who owns the file that was read, its mode and its group, as the open descriptor tells.
    uid_t owner = static_cast<uid_t>(-1);
    mode_t mode = 0;
    gid_t group = static_cast<gid_t>(-1);
};
Contents read(const std::filesystem::path& file, std::size_t limit = wholeFileLimit,
              Links links = Links::refuse);

// One line on standard error saying that the file was not read and why. Never from the hook,
// whose standard error the agents may show.
void logRefusal(const std::filesystem::path& file, std::string_view problem);

// Copies of files set aside that are kept beside each: the newest few. An older copy goes only
// once a newer one is in place, so a file is never left without its latest copy, and the pile
// never stops the next copy being made.
inline constexpr std::size_t asideKept = 5;

// Copies bytes a reader could not make sense of to a fresh name after every earlier copy's:
// "<file>.unreadable", then "<file>.unreadable-2", "-3" and on (an earlier copy is never
// overwritten); then removes the oldest copies past asideKept (regular files of this user
// only). Every such name counts, whatever its number; a pile numbered past nine digits is
// renumbered from 1 first, in its order. Nothing when no copy could be made.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file,
                                               std::string_view bytes);
// Renames `file` to such a name, for a file that cannot be read or copied, so that it is kept
// and its name is free again. Nothing when it could not be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file);

// Removes what writeTemporary() left beside `file` when its process died mid-write: regular
// files of this user with a temporaryName() of `file`, last changed before `before` (a write
// of another running process is newer). Returns how many went; never fails.
std::size_t removeStaleTemporaries(const std::filesystem::path& file,
                                   std::filesystem::file_time_type before);

// Writes bytes to a new file, failing with EEXIST when the name is taken (a link included);
// the file has `mode` from its first byte and is removed again when writing fails.
[[nodiscard]] std::optional<Error> createExclusive(const std::filesystem::path& file,
                                                   std::string_view bytes, mode_t mode);

// Flushes the folder's entries to the disk; best effort.
void syncFolder(const std::filesystem::path& folder);

}  // namespace pindle::Files
