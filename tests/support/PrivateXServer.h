#pragma once
#include <string>

#include <sys/types.h>

namespace pindle::test {

// A private X server (Xvfb) of one screen ("WIDTHxHEIGHTxDEPTH"), on a display number it
// picks itself, since several people run tests on this machine at once. Stopped on
// destruction; display() is empty when none could be started.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "320x240x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", or empty.
    const std::string& display() const { return display_; }

private:
    void start(const std::string& screen);
    void stop();

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace pindle::test
