#pragma once
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The two ways anything of ours reaches the disk: a folder only this user can enter, and a
// file replaced in one step, so a crash leaves either the old bytes or the new ones.
namespace pindle::Files {

// What failed, on which path, and why; nothing returned means success.
struct Error {
    std::string action;  // "create", "write", "rename", ... or "refuse" for an unsafe folder
    std::filesystem::path path;
    std::error_code code;

    // "cannot create /a/b: Permission denied"
    std::string message() const;
};

// Throws the error as a std::filesystem::filesystem_error carrying its code and path.
[[noreturn]] void raise(const Error& error);
// Raises the error, if any.
void check(const std::optional<Error>& error);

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

// Replaces `file` with `bytes`: a temporary file beside it (".<name>.XXXXXX", mode 0600 from
// its first byte, closed on exec) is written, flushed to the disk, given `mode` and renamed
// over the file, and the folder's entry is flushed too. A link at `file` is replaced, never
// followed. On failure the temporary file is gone and the old file is untouched.
[[nodiscard]] std::optional<Error> writeAtomically(const std::filesystem::path& file,
                                                   std::string_view bytes, mode_t mode = 0600);

// A file of ours as it is on the disk. The name is opened without following a link and
// without waiting on a FIFO; anything but a regular file is unreadable. Missing means nothing
// is at the name (a file in place of a folder on the way included).
struct Contents {
    enum class Status { missing, read, unreadable };
    Status status = Status::missing;
    std::string bytes;
    // Why it is unreadable, for the log.
    std::string problem;
};
Contents read(const std::filesystem::path& file);

// Copies bytes a reader could not make sense of to the first free name of "<file>.unreadable",
// "<file>.unreadable-2", …: an earlier copy is never overwritten. Nothing when no copy could
// be made.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file,
                                               std::string_view bytes);

// Removes what writeAtomically() left beside `file` when its process died mid-write: regular
// files of this user named ".<name>." and six more characters, last changed before `before`
// (a write of another running process is newer). Returns how many went; never fails.
std::size_t removeStaleTemporaries(const std::filesystem::path& file,
                                   std::filesystem::file_time_type before);

// Writes bytes to a new file, failing with EEXIST when the name is taken (a link included);
// the file has `mode` from its first byte and is removed again when writing fails.
[[nodiscard]] std::optional<Error> createExclusive(const std::filesystem::path& file,
                                                   std::string_view bytes, mode_t mode);

// Flushes the folder's entries to the disk; best effort.
void syncFolder(const std::filesystem::path& folder);

}  // namespace pindle::Files
