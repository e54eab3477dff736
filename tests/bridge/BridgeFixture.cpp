/*
 * Runs a real bridge server on a socket in a temporary directory and lets tests talk to it as raw
 * clients. The server's callbacks write into a recorder under one mutex, and each entry wakes the
 * waiting test, which then reads copies. Tests build events and transcript files here, send them
 * over a client's socket, and wait on the recorder or on the client's end for the outcome.
 * Settings and callbacks are put in place before the server starts, and it is stopped in teardown.
 */
#include "BridgeFixture.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pindle::test {

// The lambdas keep a pointer to this recorder, so it has to outlive every server that was given
// them.
BridgeCallbacks Recorder::callbacks() {
    BridgeCallbacks callbacks;
    callbacks.receive = [this](const HookEvent& event, std::optional<Clock::time_point> heldUntil) {
        std::lock_guard guard(lock_);
        received_.emplace_back(event, heldUntil.has_value());
        // Only events that came with a deadline get an entry; the same request id again replaces
        // the earlier one.
        if (heldUntil) heldUntil_[event.requestID] = *heldUntil;
        changed_.notify_all();
    };
    callbacks.printed = [this](const std::string& id) {
        std::lock_guard guard(lock_);
        printed_.push_back(id);
        // printed_ and expired_ are separate lists and lose their order relative to each other;
        // endings_ keeps it, as in "printed:a", "expired:b".
        endings_.push_back("printed:" + id);
        changed_.notify_all();
    };
    callbacks.expired = [this](const std::string& id) {
        std::lock_guard guard(lock_);
        expired_.push_back(id);
        endings_.push_back("expired:" + id);
        changed_.notify_all();
    };
    return callbacks;
}

// `done` runs with lock_ held, so it must read the fields directly: calling received() or another
// getter in it would lock the mutex a second time. On a timeout the result is what `done` says at
// that moment.
bool Recorder::waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, done);
}

// Counts everything since the recorder was made, not since the call, and more than `count` is also
// a success.
bool Recorder::waitForReceived(std::size_t count) {
    return waitUntil([&] { return received_.size() >= count; });
}

// An event that was received without a deadline does not satisfy this, even if its id matches.
bool Recorder::waitForHeld(const std::string& requestID) {
    return waitUntil([&] {
        return std::any_of(received_.begin(), received_.end(),
                           [&](const auto& entry) { return entry.first.requestID == requestID && entry.second; });
    }, std::chrono::seconds(120));
}

bool Recorder::waitForExpired(std::size_t count) {
    return waitUntil([&] { return expired_.size() >= count; });
}

bool Recorder::waitForSession(const std::string& session) {
    return waitUntil([&] {
        for (const auto& item : received_)
            if (item.first.sessionID == session) return true;
        return false;
    });
}

std::vector<std::pair<HookEvent, bool>> Recorder::received() {
    std::lock_guard guard(lock_);
    return received_;
}

// Empty both for an id never received and for one received without being held.
std::optional<Recorder::Clock::time_point> Recorder::heldUntil(const std::string& requestID) {
    std::lock_guard guard(lock_);
    auto found = heldUntil_.find(requestID);
    if (found == heldUntil_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> Recorder::printed() {
    std::lock_guard guard(lock_);
    return printed_;
}

std::vector<std::string> Recorder::expired() {
    std::lock_guard guard(lock_);
    return expired_;
}

std::vector<std::string> Recorder::endings() {
    std::lock_guard guard(lock_);
    return endings_;
}

// A full listener queue is waited out as long as a loaded machine may keep it full.
RawClient::RawClient(const std::string& path) : fd_(Wire::connect(path, 10).value_or(-1)) {}

RawClient::~RawClient() {
    close();
}

// Setting fd_ to -1 makes a second call harmless, so a test may close early and the destructor
// still runs without closing a reused descriptor.
void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::send(const HookEvent& event) {
    return Wire::send(event, fd_, 5);
}

// The text goes out as it is, without passing through HookEvent, so a test can send lines that are
// not valid events. A partly sent line counts as failure, and MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE that ends the test process.
bool RawClient::sendLine(const std::string& text) {
    std::string bytes = text + "\n";
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<BridgeReply> RawClient::next(double timeout) {
    auto line = Wire::line(fd_, timeout, Bridge::lineLimit);
    if (!line) return std::nullopt;
    return bridgeReplyFromJsonText(*line);
}

// The timeout is in seconds, so 0.5 polls for 500 ms; nothing within it means not ended. If data
// is waiting instead, one byte of it is consumed and the answer is false, so read expected replies
// with next() first.
bool RawClient::ended(double timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout * 1000)) <= 0) return false;
    char byte;
    ssize_t got = ::recv(fd_, &byte, 1, 0);
    // A server that closes without reading what we sent resets the connection.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

Transcripts::Transcripts() {
    claudeTyped = (dir / "typed.jsonl").string();
    claudeSdk = (dir / "sdk.jsonl").string();
    // The line feed is an ordinary literal joined to the raw one, because inside R"(...)" a \n
    // would stay two characters.
    writeFile(claudeTyped, R"({"type":"user","entrypoint":"cli","isSidechain":false})" "\n");
    writeFile(claudeSdk, R"({"type":"user","entrypoint":"sdk-ts"})" "\n");
}

// The session id goes into both the file name and the payload: "x1" gives rollout-x1.jsonl whose
// meta line has the id x1.
std::string Transcripts::codexFor(const std::string& session) {
    std::string path = (dir / ("rollout-" + session + ".jsonl")).string();
    writeFile(path, R"({"type":"session_meta","payload":{"id":")" + session +
                        R"(","source":"cli","originator":"codex_cli_rs"}})" "\n");
    return path;
}

HookEvent makeEvent(Agent agent, std::string name, std::string session, std::string transcript) {
    HookEvent event;
    event.agent = agent;
    event.event = std::move(name);
    event.sessionID = std::move(session);
    event.transcript = std::move(transcript);
    event.cwd = "/home/dev/work";
    // A new id for each event keeps two events of one session apart in the recorder, which looks
    // up held events by it.
    event.requestID = newRequestID();
    return event;
}

// For conditions that no recorder callback announces. `done` is tried before the clock is looked
// at, so it runs at least once and a success during the last sleep still counts.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void BridgeTest::SetUp() {
    path = (dir / "support" / "bridge.sock").string();
    server = makeServer(path);
    server->start();
}

void BridgeTest::TearDown() {
    // A test may have released the server itself, so the pointer can be empty here.
    if (server) server->stop();
}

// The server is returned unstarted, and every server made here reports to the same recorder. The
// lambdas load their values on each call, so a test can change them while the server runs.
std::unique_ptr<BridgeServer> BridgeTest::makeServer(const std::string& socketPath) {
    auto made = std::make_unique<BridgeServer>(socketPath, dir / "grok-sessions");
    BridgeSettings settings;
    settings.decisionWindow = [this] {
        ++decisionWindowCalls;
        return decisionWindow.load();
    };
    settings.window = [this] { return stopWindow.load(); };
    settings.realMessage = [this] { return realMessage.load(); };
    settings.accessibilityTrusted = [this] { return trusted.load(); };
    // Copied once, unlike the settings above: a change after this call does not reach a server
    // already made, including the one from SetUp.
    settings.quitDrain = quitDrain;
    made->setSettings(std::move(settings));
    made->setCallbacks(recorder.callbacks());
    return made;
}

}  // namespace pindle::test
