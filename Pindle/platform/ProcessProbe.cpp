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

    ProcessStatus probe(const ProcessIdentity& process) const override {
        const ProcessStatus bare = probe(process.pid);
        if (bare == ProcessStatus::gone) return bare;
        // The start time settles it, even for a process we may not signal (another account's
        // that took the id over): every process's record is readable.
        if (const std::optional<ProcessIdentity> now = ProcessAncestry::identity(process.pid))
            return *now == process ? ProcessStatus::alive : ProcessStatus::gone;
        // Ours to signal, so ours to read: unreadable now, it has ended since (or is a zombie).
        return bare == ProcessStatus::alive ? ProcessStatus::gone : ProcessStatus::unknown;
    }
};

}  // namespace

std::unique_ptr<ProcessProbe> systemProcessProbe() { return std::make_unique<SystemProcessProbe>(); }

}  // namespace pindle
