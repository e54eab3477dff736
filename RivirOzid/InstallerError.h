#pragma once
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace pindle {

// Failures of the configuration-file writers and of the bridge server's start that are this
// system's own (as opposed to the platform's file errors and the JSON parser's errors).
enum class InstallerError {
    invalidConfig,     // JSON, but not of the expected shape
    concurrentChange,  // the file changed between reading and writing; or another server answers
    unsafePath,        // a symbolic link in the file's place; or the socket cannot be set up
    exposedFolder,     // a folder on the way to ours that someone else could change
};

// The error category of InstallerError, so it travels as a std::error_code and is thrown as
// std::system_error: `throw std::system_error(InstallerError::unsafePath);`, and compared
// with `error.code() == InstallerError::unsafePath`. Its messages are the agents' settings
// files' texts.
const std::error_category& installerCategory();
std::error_code make_error_code(InstallerError error);

// The InstallerError an exception carries, or nothing when it is some other failure.
std::optional<InstallerError> installerError(const std::exception& error);

// Bytes refused as JSON by our own checks rather than by the parser (a byte-order mark, bytes
// that are not UTF-8). The user sees the same text as for the parser's errors.
class InvalidJson : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a failure was about, so that its text names that thing and what to do about it.
enum class FaultObject {
    configFile,  // an agent's settings file, written by the hook setup
    folder,      // a private folder of ours: the support folder, the socket's folder
    socket,      // the bridge's socket
    lock,        // the one-app lock file beside the socket
    list,        // the saved session list
    loginItem,   // the desktop's autostart entry that starts the app at login
    settings,    // the app's own settings file
};

// A failure tagged with the object it was about. `code` is what callers compare on (the
// bridge's start still fails with InstallerError::unsafePath); `reason` is what the user is
// told, when it is more exact than the code (a socket path too long, something else in the
// socket's place).
class ObjectFault : public std::filesystem::filesystem_error {
public:
    ObjectFault(FaultObject object, std::error_code code, const std::filesystem::path& path,
                std::error_code reason = {});
    FaultObject object() const { return object_; }
    std::error_code reason() const { return reason_ ? reason_ : code(); }

private:
    FaultObject object_;
    std::error_code reason_;
};

// Runs `step`; a std::system_error it throws that is not tagged yet comes out as an
// ObjectFault about `object`, keeping its code and path (else `path`).
template <class Step>
decltype(auto) about(FaultObject object, const std::filesystem::path& path, Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (const ObjectFault&) {
        throw;
    } catch (const std::filesystem::filesystem_error& error) {
        throw ObjectFault(object, error.code(), error.path1().empty() ? path : error.path1());
    } catch (const std::system_error& error) {
        throw ObjectFault(object, error.code(), path);
    }
}

// The short Turkish text of a failure about `object`, naming it (with `path` when known) and
// saying what to do. For the agents' settings files these are the installer's own texts. A file
// refused as too large (EFBIG) is told with `sizeLimit`, the bytes its read allowed (nothing:
// Files::wholeFileLimit, the limit of the settings files' reads).
std::string faultText(FaultObject object, const std::error_code& reason,
                      const std::filesystem::path& path = {},
                      std::optional<std::size_t> sizeLimit = std::nullopt);

// The text of the folders on the way to ours that someone else could change
// (Files::exposedFoldersOnWay): every one named, with one command that closes them all, or,
// when some belong to another user, those, as only another way puts them right.
std::string exposedFoldersText(const std::vector<std::filesystem::path>& folders);

// The short Turkish text shown to the user for a failure: our own errors, the JSON parser's
// errors and the platform's file errors by kind, about the object an ObjectFault names, else
// about `object`. Never the C library's or an exception's own (English) description.
std::string userText(const std::exception& error, FaultObject object = FaultObject::configFile);

}  // namespace pindle

template <>
struct std::is_error_code_enum<pindle::InstallerError> : std::true_type {};
