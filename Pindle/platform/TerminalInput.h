#pragma once
#include <memory>
#include <optional>
#include <string>

#include "RivirOzid/Date.h"

namespace pindle {

// When a terminal device (for example "/dev/pts/3") was last read from: the kernel moves the
// device's access time when a program reads what the user typed there, in steps of a few
// seconds so that the exact timing of keys is not given away.
class TerminalInput {
public:
    virtual ~TerminalInput() = default;
    // Nothing when the path is not a terminal device of this user or cannot be looked at.
    virtual std::optional<Date> lastRead(const std::string& device) = 0;
};

// The access time of the character device at the path.
std::unique_ptr<TerminalInput> systemTerminalInput();

}  // namespace pindle
