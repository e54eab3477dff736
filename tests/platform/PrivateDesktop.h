#pragma once
// A desktop of a test's own: a private X server, session bus, accessibility bus and window
// manager, each started on demand and ended with the test. Nothing here assumes a display
// number or bus address: others run the same tests on this machine at the same time.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/PrivateXServer.h"

namespace pindle::test {

// A program run for one test. Its environment is the test's with `environment` ("NAME=value")
// added or replacing. It is ended (SIGTERM, then SIGKILL) when the object goes.
class Child {
public:
    // An argument "{fd}" is replaced by a descriptor through which the program can write back
    // one line (Xvfb's -displayfd, dbus-daemon's --print-address).
    // Its output goes to `log`.
    Child(std::vector<std::string> arguments, std::vector<std::string> environment = {},
          const std::string& log = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const;
    // The first line written back, without its line feed; empty when none came in time.
    std::string line(std::chrono::milliseconds within);
    // Ends it and waits until it has; true when it ended by itself within `grace`.
    bool end(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    pid_t pid_ = -1;
    int back_ = -1;
    bool reaped_ = false;
};

// Checks `condition` until it holds or `within` has passed, running the Qt event loop in
// between when there is one. True when it held.
bool waitUntil(std::chrono::milliseconds within, const std::function<bool()>& condition);

class PrivateDesktop {
public:
    // `screen` is the X server's screen, as Xvfb takes it ("WxHxDepth").
    explicit PrivateDesktop(std::string screen = "800x600x24");
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Each starts its part (and what it needs) once; false when that is not possible here.
    bool startX();
    bool startSessionBus();
    bool startAccessibilityBus();
    bool startWindowManager();

    const std::string& display() const { return display_; }
    // What the desktop's programs wrote, for telling why one did not start.
    std::string logs() const;
    const std::string& sessionBus() const { return sessionBus_; }
    // "DISPLAY=…" and "DBUS_SESSION_BUS_ADDRESS=…" of what has been started.
    std::vector<std::string> environment() const;
    // Points this process's own DISPLAY and session bus at the private ones.
    void enter() const;

    // Runs a program on this desktop; its output goes to logs() under `name`.
    std::unique_ptr<Child> run(const std::string& name, std::vector<std::string> arguments,
                               std::vector<std::string> environment = {}) const;

private:
    std::string screen_;
    std::string folder_;
    std::unique_ptr<PrivateXServer> x_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> launcher_;
    std::unique_ptr<Child> windowManager_;
    std::string display_;
    std::string sessionBus_;
};

}  // namespace pindle::test
