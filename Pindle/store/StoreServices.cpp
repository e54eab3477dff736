/*
 * Builds the store's service bundle from the platform's own sources and tells whether the required
 * ones are set.
 */
#include "store/StoreServices.h"

#include "platform/Frontmost.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessProbe.h"
#include "platform/TerminalInput.h"
#include "platform/UserIdle.h"

namespace pindle {

// Defaulted here because destroying the unique_ptr members needs complete types, which the header
// only forward-declares.
StoreServices::StoreServices() = default;
StoreServices::StoreServices(StoreServices&&) noexcept = default;
StoreServices& StoreServices::operator=(StoreServices&&) noexcept = default;
StoreServices::~StoreServices() = default;

// Still false for a fresh desktopStoreServices() result: tov stays null until the caller sets it.
bool StoreServices::complete() const { return tov && frontmost && keyboard && terminals && processes; }

StoreServices desktopStoreServices() {
    StoreServices services;
    services.frontmost = systemFrontmost();
    services.keyboard = systemUserIdle();
    services.terminals = systemTerminalInput();
    services.processes = systemProcessProbe();
    services.archiveInBackground = true;
    return services;
}

}  // namespace pindle
