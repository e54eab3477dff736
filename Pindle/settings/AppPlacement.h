#pragma once
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "platform/RunningPrograms.h"

// Where the app's folder (its "bundle": the Pindle executable, pindle-hook and resources/)
// lies, whether to offer moving it, and the move itself. Permissions given to the app and
// its start at login belong to the copy that got them, so a copy run from a temporary or
// stray place is offered a move into an applications folder.
namespace pindle::AppPlacement {

enum class Place {
    applications,  // under /opt, /usr or ~/Applications
    elsewhere,     // an ordinary folder outside them
    temporary,     // under /tmp, /run, /media or /mnt, or on a read-only mount
};

// What a bundle holds, by name.
inline constexpr const char* executableName = "Pindle";
inline const std::vector<std::string> bundleParts = {"Pindle", "pindle-hook", "resources"};
// The installed bundle's name; a copy on its way there has a temporary name of it
// (pindle::Files::temporaryName).
inline constexpr const char* bundleName = "Pindle";

// `bundle` is the folder of the running executable, `home` the home folder (no trailing
// slash), `readOnlyMount` whether the bundle lies on a read-only file system. Pure.
Place of(const std::filesystem::path& bundle, const std::filesystem::path& home,
         bool readOnlyMount);
// The placement to ask about at an interactive launch, or nothing. A temporary place is asked
// about every time; a stray one unless the user kept it there (`skipped` is exactly its path).
std::optional<Place> prompt(const std::filesystem::path& bundle,
                            const std::optional<std::string>& skipped,
                            const std::filesystem::path& home, bool readOnlyMount);

// Another running copy of the app at `destination` (a bundle folder): a process other than
// `self` running the executable of that folder.
bool isOtherCopy(const RunningPrograms::Program& program, const std::filesystem::path& destination,
                 pid_t self);

// A failed move, told in the user's words.
class MoveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Another copy runs at `destination`, the bundle the move would replace.
std::string runningText(const std::filesystem::path& destination);

// The file operations a move is made of, each throwing std::filesystem::filesystem_error
// (trash: MoveError) on failure.
class Files {
public:
    virtual ~Files() = default;
    virtual bool writable(const std::filesystem::path& folder) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Makes the folder and its missing parents, 0755 whatever the umask; refused (MoveError
    // naming them) where someone else could change a folder on the way.
    virtual void makeFolders(const std::filesystem::path& folder) = 0;
    // Copies a file or a whole folder, links as links; nothing copied may be written by the
    // group or others.
    virtual void copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Into the desktop's trash (the freedesktop Trash).
    virtual void trash(const std::filesystem::path& path) = 0;
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Never fails.
    virtual void removeAll(const std::filesystem::path& path) noexcept = 0;
};
std::unique_ptr<Files> systemFiles();

// "/opt" when this user may write there, else ~/Applications.
std::filesystem::path destinationFolder(const std::filesystem::path& home, Files& files);

// Copies the bundle `source` into `folder` as "Pindle": first whole under a temporary name
// beside it, then an older "Pindle" there goes to the trash, then the copy takes its name.
// Returns the installed bundle. A failure leaves no temporary copy behind, and an old copy
// stays where it was unless the new one was complete. Blocking.
std::filesystem::path copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                           Files& files);

// Removes what an interrupted copy() left in `folder`: folders of this user with a temporary
// name of the bundle (pindle::Files::isTemporaryOf), last changed before `before` (the start
// of this process, which holds the one-app lock, so no other move is under way). Links and
// anything else are left alone. Returns how many went; never fails.
std::size_t removeStaleCopies(const std::filesystem::path& folder,
                              std::filesystem::file_time_type before);

// The desktop's menu entry that starts the installed executable; nothing for a path an entry
// cannot carry.
std::optional<std::string> menuEntry(const std::filesystem::path& executable);

// Everything the move reaches outside itself.
struct Relaunch {
    std::filesystem::path bundle;  // the running bundle
    std::filesystem::path home;
    std::filesystem::path entry;   // where the menu entry goes
    pid_t self = 0;
    std::shared_ptr<Files> files;
    std::function<std::vector<RunningPrograms::Program>()> running;
    // Starts the executable as a program of its own; false when it could not be started.
    std::function<bool(const std::filesystem::path& executable)> launch;
    // The one-app lock, let go for the new copy and taken back when it did not start.
    std::function<void()> letGo;
    std::function<void()> takeBack;
    std::function<void()> quit;
};
// Moves the running bundle into the destination folder (the copy on a thread of its own),
// writes the menu entry, starts the new copy and quits. `done` runs on the main thread: with
// nothing once the new copy runs, else with the failure in the user's words. Main thread.
void moveAndRelaunch(Relaunch relaunch, std::function<void(std::optional<QString> failure)> done);

}  // namespace pindle::AppPlacement
