#pragma once
// The real store and what it needs, on a folder of the bench's own: the panel benchmarks drive
// the real view on it. Nothing is started, so no socket, probe or scan runs.
#include <filesystem>

#include "onboarding/SetupCheck.h"
#include "settings/Settings.h"
#include "store/AutoOpenLog.h"
#include "store/Clock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"
#include "support/IdleCodexApproval.h"

namespace pindle::bench {

struct PanelApp {
    explicit PanelApp(const std::filesystem::path& folder)
        : settings(folder / "settings.json"),
          log(folder / "autoopen.log", clock),
          setup({}, {}, settings, clock),
          store(standardServices(clock, settings, approval, setup), settings, clock, log) {}

    SystemClock clock;
    Settings settings;
    AutoOpenLog log;
    IdleCodexApproval approval;
    SetupCheck setup;  // never scans: the panel only needs it to exist
    SessionStore store;
};

}  // namespace pindle::bench
