#pragma once
#include <optional>
#include <string>

#include "limits/ChildProcess.h"

namespace pindle {

// How a tool is held away from the user's desktop so that it can do its work but cannot open
// applications or pages: no display, no session bus, an empty private runtime folder, a
// refusing BROWSER and refusing stand-ins for the openers first on its PATH; under
// bubblewrap, where that works, also with fresh /tmp and /run/user/<uid> (the folders of the
// run itself that lie there are bound back in) and in a process tree of its own that ends as
// a whole when the run is stopped.
struct Confinement {
    std::optional<std::string> bwrap;  // bubblewrap's path; none: the environment alone

    // What this machine offers: bubblewrap when it is installed and a trial run succeeds
    // (checked once per process).
    static const Confinement& available();
    bool operator==(const Confinement&) const = default;
};

// The openers a confined tool finds refusing on its PATH.
inline constexpr const char* refusedOpeners[] = {"xdg-open", "gio", "sensible-browser",
                                                 "x-www-browser", "www-browser"};

// `launch` confined: its environment changed as above, a scratch folder for the stand-ins
// and the runtime folder (removed with the child), and under bubblewrap its command wrapped.
// Nothing when the scratch folder cannot be made.
std::optional<ChildProcess::Launch> confine(ChildProcess::Launch launch,
                                            const Confinement& confinement);

}  // namespace pindle
