#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <sys/un.h>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/BridgeProtocol.h"

namespace pindle {

struct HookEvent;

// The socket primitives both ends of the bridge use. They never throw and never log; every
// failure is a plain result. Each blocking call works against one absolute deadline.
namespace Wire {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The longest path an address is made for (its bytes plus the NUL must fit in 104).
inline constexpr std::size_t maxPathBytes = 103;

// A pathname address for `path`; nothing when the path is longer than 103 bytes. An empty path
// or one holding a NUL byte has no address either: Linux would read it as a name in the
// abstract namespace, which carries no file permissions.
std::optional<sockaddr_un> address(std::string_view path);

// Every bind and connect passes the whole structure's size.
inline constexpr socklen_t addressLength = sizeof(sockaddr_un);

// Replaces the descriptor's status flags with exactly O_NONBLOCK. Writes to a closed peer fail
// with an error instead of a signal because every write here passes MSG_NOSIGNAL.
void configure(int fd);

// Milliseconds until `deadline`, clamped to 0...600,000 and truncated: one poll's time-out.
int remainingMillis(Deadline deadline, Deadline now);
// now + seconds; a negative or NaN time-out is an already passed deadline.
Deadline deadlineAfter(double seconds, Deadline now = Clock::now());

// One poll: true when it reports any of `events` or a hang-up before the deadline.
bool ready(int fd, short events, Deadline deadline);

// Writes the value as one compact JSON line. False when it cannot be encoded (nothing is
// written then), or when the whole line is not written before the time-out.
bool send(const nlohmann::json& value, int fd, double timeout);
bool send(const HookEvent& event, int fd, double timeout);
bool send(const BridgeReply& reply, int fd, double timeout);

// How far a line has come in.
enum class LineProgress { partial, complete, failed };

// Moves what has already arrived of a line into `buffer`, without waiting: never past the first
// 0x0A (which `buffer` does not keep; what follows it stays unread), and never `limit` bytes or
// more in `buffer`. `failed` on end of stream, an error, or `limit` bytes without a 0x0A.
LineProgress takeLine(int fd, std::string& buffer, int limit);

// Reads one line; nothing after its 0x0A is consumed (a socket is peeked before it is read).
// Nothing on time-out, end of stream, error, or when `limit` bytes arrive without a 0x0A (the
// rest stays unread).
std::optional<std::string> line(int fd, double timeout, int limit);

// The user id of the process at the other end of a Unix-domain socket.
std::optional<uid_t> peerUid(int fd);
// The process that connected the other end of a Unix-domain socket.
std::optional<pid_t> peerProcess(int fd);
// The check each side makes on a fresh connection (the listener after accept): both ends of
// a bridge connection must run as the same user.
bool peerIsSameUser(int fd);

// A connected, configured descriptor to a listener at `path` that runs as this user, or
// nothing (no descriptor left open). Nobody listening fails at once. A listener whose queue
// of waiting connections is full is tried again, with short pauses, for `queueFullBudget`
// seconds at most; any other connection that cannot complete at once fails. The caller
// closes the descriptor.
std::optional<int> connect(std::string_view path, double queueFullBudget = 0);

}  // namespace Wire
}  // namespace pindle
