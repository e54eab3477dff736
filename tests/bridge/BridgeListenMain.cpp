// A stand-in for the app when a real agent is driven by hand: the real bridge server on a
// private socket, with the hook entries the app installs written into an agent's settings.
//
//   bridge_listen <socket> <claude settings.json> <pindle-hook>
//
// Writes the hook entries for `pindle-hook` into the settings file (keeping what is there),
// then serves the socket until its standard input ends. Every event the store would receive is
// printed as one line: milliseconds since start, "held" or "passed", the event, the session id.
// A held permission request or question is allowed at once, a held stop let go without a
// reply; "printed <event> <session>" follows when the hook printed the answer. Exit status 0,
// or 2 on bad arguments or a failed start.
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "RivirOzid/DecisionOutput.h"
#include "RivirOzid/HookInstaller.h"
#include "bridge/BridgeServer.h"

using namespace pindle;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string socket = argv[1];
    try {
        HookInstaller(argv[3]).apply(argv[2], Agent::claude, true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "settings: %s\n", error.what());
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    std::mutex lock;
    std::map<std::string, HookEvent> answered;
    std::vector<std::thread> answers;
    auto say = [&](const std::string& what, const HookEvent& event) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        std::lock_guard guard(lock);
        std::printf("%lld %s %s %s\n", static_cast<long long>(ms), what.c_str(), event.event.c_str(),
                    event.sessionID.c_str());
        std::fflush(stdout);
    };

    BridgeServer server(socket);
    BridgeCallbacks callbacks;
    callbacks.receive = [&](const HookEvent& event,
                            std::optional<std::chrono::steady_clock::time_point> heldUntil) {
        const bool held = heldUntil.has_value();
        say(held ? "held" : "passed", event);
        if (!held) return;
        {
            std::lock_guard guard(lock);
            answered[event.requestID] = event;
        }
        // As the store does: the answer comes later, from another thread.
        std::lock_guard guard(lock);
        answers.emplace_back([&server, event] {
            if (event.event == "Stop") {
                server.reply(event.requestID, std::nullopt, std::nullopt);
            } else {
                std::lock_guard bridge(server.lock());
                server.decide(event.requestID, DecisionOutput::permission(true));
            }
        });
    };
    callbacks.printed = [&](const std::string& requestID) {
        HookEvent event;
        {
            std::lock_guard guard(lock);
            if (auto found = answered.find(requestID); found != answered.end()) event = found->second;
        }
        say("printed", event);
    };
    server.setCallbacks(std::move(callbacks));
    try {
        server.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "start: %s\n", error.what());
        return 2;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    server.stop();
    for (auto& answer : answers) answer.join();
    return 0;
}
