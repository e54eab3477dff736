#pragma once
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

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
// with `error.code() == InstallerError::unsafePath`. Its messages are the user's texts.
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

// The short Turkish text shown to the user for any failure of the hook setup: our own errors,
// the JSON parser's errors and the platform's file errors by kind, anything else by its own
// description.
std::string userText(const std::exception& error);

}  // namespace pindle

template <>
struct std::is_error_code_enum<pindle::InstallerError> : std::true_type {};
