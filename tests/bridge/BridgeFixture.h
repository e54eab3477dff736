#pragma once
// A private bridge server on a temporary socket, with settings the test can change and the
// callbacks recorded, and a raw client that speaks the wire by hand.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Wire.h"
#include "bridge/BridgeServer.h"
#include "support/TempDir.h"

namespace pindle::test {

// What the server handed to the store, in order.
class Recorder {
public:
    using Clock = std::chrono::steady_clock;
    BridgeCallbacks callbacks();

    // Waits (at most `limit`, generously) until `done` holds over the recorded calls.
    bool waitUntil(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(90));
    bool waitForReceived(std::size_t count);
    bool waitForExpired(std::size_t count);
    // Waits until an event of that session was received.
    bool waitForSession(const std::string& session);
    // Waits (at most two minutes) until that request was received as held.
    bool waitForHeld(const std::string& requestID);

    std::vector<std::pair<HookEvent, bool>> received();
    // When the bridge said a held request's hook is held until.
    std::optional<Clock::time_point> heldUntil(const std::string& requestID);
    std::vector<std::string> printed();
    std::vector<std::string> expired();
    // "printed:<id>" and "expired:<id>" in the order they came.
    std::vector<std::string> endings();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<HookEvent, bool>> received_;
    std::map<std::string, Clock::time_point> heldUntil_;
    std::vector<std::string> printed_;
    std::vector<std::string> expired_;
    std::vector<std::string> endings_;
};

// One hook connection made by hand.
class RawClient {
public:
    explicit RawClient(const std::string& path);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const HookEvent& event);
    bool sendLine(const std::string& text);
    // The next reply line, decoded; nothing on end of stream or after `timeout`.
    std::optional<BridgeReply> next(double timeout = 10);
    // True when the server ended the connection (end of stream) before `timeout`.
    bool ended(double timeout = 10);
    void close();

private:
    int fd_ = -1;
};

// Transcripts the session filter accepts or refuses, in a folder of the test's own.
struct Transcripts {
    TempDir dir;
    std::string claudeTyped;   // a typed Claude Code session
    std::string claudeSdk;     // an SDK run
    std::string codexFor(const std::string& session);  // a Codex session of that id
    Transcripts();
};

HookEvent makeEvent(Agent agent, std::string name, std::string session, std::string transcript);

// Polls `done` until it holds, at most two minutes.
bool eventually(const std::function<bool()>& done);

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<BridgeServer> makeServer(const std::string& socketPath);

    TempDir dir;
    std::string path;
    Transcripts transcripts;
    Recorder recorder;
    std::atomic<double> decisionWindow{60};
    std::atomic<double> stopWindow{40};
    std::atomic<bool> realMessage{false};
    std::atomic<bool> trusted{false};
    std::atomic<int> decisionWindowCalls{0};
    // How long a stop may take in what was delivered before it (the app's own by default).
    double quitDrain = BridgeSettings{}.quitDrain;
    std::unique_ptr<BridgeServer> server;
};

}  // namespace pindle::test
