#include "platform/TerminalInput.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pindle {

namespace {

class DeviceTerminalInput final : public TerminalInput {
public:
    std::optional<Date> lastRead(const std::string& device) override {
        // Only the terminals under /dev: the path comes from the hook, which any program of
        // this user may have started with a made-up event.
        if (!device.starts_with("/dev/") || device.find("/../") != std::string::npos)
            return std::nullopt;
        struct stat info {};
        if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
            info.st_uid != ::getuid())
            return std::nullopt;
        return Date::fromUnixSeconds(static_cast<double>(info.st_atim.tv_sec) +
                                     static_cast<double>(info.st_atim.tv_nsec) / 1e9);
    }
};

}  // namespace

std::unique_ptr<TerminalInput> systemTerminalInput() {
    return std::make_unique<DeviceTerminalInput>();
}

}  // namespace pindle
