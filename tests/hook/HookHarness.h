#pragma once
// Runs the built pindle-hook as a child process against a private listening socket.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"
#include "support/TempDir.h"

namespace pindle::test {

// One accepted bridge connection, seen from the app's side.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection();
    Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The next line; nothing when the hook closes (or, as a safety bound, after 10 s).
    std::optional<std::string> line();
    // True when the hook closed the connection with no more bytes; false when it wrote
    // something or stayed connected for 10 s.
    bool ended();
    // The event line decoded.
    std::optional<HookEvent> event();
    bool send(const BridgeReply& reply);
    bool sendRaw(const std::string& bytes);
    // The app writes nothing more: the hook sees the end of the stream.
    void endWriting();

private:
    int fd_;
};

// A plain listening Unix-domain socket, as the app's would be.
class Listener {
public:
    explicit Listener(const std::filesystem::path& path);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The hook's connection (closed when none comes within 10 s).
    Connection accept();
    // A connection is waiting to be accepted.
    bool hasPending() const;

private:
    int fd_ = -1;
};

struct HookRun {
    // The hook's arguments after the program.
    std::vector<std::string> arguments;
    // Added to the hook's small fixed environment (PINDLE_SOCKET, HOME, PATH).
    std::map<std::string, std::string> environment;
    // Names left out of the fixed environment (`environment` may still set them).
    std::vector<std::string> without;
    // A command the hook runs under, such as one that changes its user ("unshare", ...); the
    // hook's path and arguments follow it. Not with `parent`.
    std::vector<std::string> under;
    std::string input;
    // End of input after `input`; otherwise standard input stays open until finish().
    bool endInput = true;
    // When set, the hook runs as the child of a shell started under this program name (an
    // agent's, so that the hook finds it as the agent's own process), with these arguments
    // after its script.
    std::optional<std::string> parent;
    std::vector<std::string> parentArguments;
};

struct Finished {
    std::string output;
    // Bytes of the input still unread in standard input when the hook ended.
    std::string unreadInput;
};

class Hook {
public:
    Hook(HookRun run, const std::filesystem::path& socket);
    ~Hook();
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    // The process the hook was started by (the shell), when it has a parent of ours.
    pid_t parentPid() const { return pid_; }
    // Standard output so far, without waiting.
    std::string outputSoFar();
    // Ends standard input, waits for the hook, and checks what every run must end with: exit
    // status 0 and nothing on standard error.
    Finished finish();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int input_ = -1;       // our end of its standard input
    int inputProbe_ = -1;  // a second read end, to see what it left unread
    int output_ = -1;
    int error_ = -1;
    std::string printed_;
    bool finished_ = false;
};

std::string hookBinary();
// A fixture of tests/fixtures/hook, e.g. "claude/Stop.json".
std::string fixture(const std::string& name);
nlohmann::json fixtureJson(const std::string& name);

}  // namespace pindle::test
