#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QObject>

#include "RivirOzid/SessionState.h"
#include "store/Session.h"
#include "onboarding/SetupCheck.h"
#include "store/SessionStore.h"

namespace pindle {


// Until the panel shows it: one short line on standard error for each thing the app does,
// enough to watch it work from a terminal.
void trace(std::string_view line);

// The line of a quit that could not wait for the main thread: what the list on disk holds and
// what it lacks, at `now` on the store's clock.
std::string unsavedLine(std::string_view why, const SessionStore::Unsaved& unsaved, Date now);

// Tells each hook event the store receives (the store tells each one to the setup check).
void traceEvents(const SetupCheck& check);

// Tells every record that appears, changes state or leaves, and the store's fault lines. It
// looks only at the records the list reports changed, so a change costs the same however many
// sessions there are.
class StoreTrace : public QObject {
    Q_OBJECT

public:
    explicit StoreTrace(SessionStore& store, QObject* parent = nullptr);

    // Records looked at since construction.
    std::uint64_t recordsLooked() const { return looked_; }

private:
    struct Seen {
        SessionState state;
        bool dismissed = false;
        bool operator==(const Seen&) const = default;
    };
    void sessionsChanged();
    void note(const Session& record);
    void passOverAll();

    SessionStore& store_;
    std::unordered_map<std::string, Seen> seen_;
    std::uint64_t looked_ = 0;
};

}  // namespace pindle
