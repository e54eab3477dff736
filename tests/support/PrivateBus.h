#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace pindle::test {

// A D-Bus daemon of the test's own, listening at `socket`, on which any connection may own any
// name; `services` is its folder of activatable services. Stopped on destruction.
class PrivateBus {
public:
    PrivateBus(const std::filesystem::path& socket, const std::filesystem::path& services);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return pid_ > 0; }
    // "unix:path=<socket>".
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

}  // namespace pindle::test
