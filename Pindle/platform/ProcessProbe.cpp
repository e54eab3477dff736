#include "platform/ProcessProbe.h"

#include <cerrno>

#include <signal.h>

namespace pindle {

namespace {

class SystemProcessProbe final : public ProcessProbe {
public:
    ProcessStatus probe(std::int32_t pid) const override {
        if (pid < 1) return ProcessStatus::unknown;
        if (::kill(static_cast<pid_t>(pid), 0) == 0) return ProcessStatus::alive;
        return errno == ESRCH ? ProcessStatus::gone : ProcessStatus::unknown;
    }
};

}  // namespace

std::unique_ptr<ProcessProbe> systemProcessProbe() { return std::make_unique<SystemProcessProbe>(); }

}  // namespace pindle
