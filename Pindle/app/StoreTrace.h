#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "RivirOzid/SessionState.h"
#include "onboarding/SetupCheck.h"

namespace pindle {

class SessionStore;

// Until the panel shows it: one short line on standard error for each thing the app does,
// enough to watch it work from a terminal.
void trace(std::string_view line);

// Tells each hook event the store receives (the store tells each one to the setup check).
void traceEvents(const SetupCheck& check);

// Tells every record that appears, changes state or leaves, and the store's fault lines.
class StoreTrace : public QObject {
    Q_OBJECT

public:
    explicit StoreTrace(SessionStore& store, QObject* parent = nullptr);

private:
    struct Seen {
        SessionState state;
        bool dismissed = false;
        bool operator==(const Seen&) const = default;
    };
    void sessionsChanged();

    SessionStore& store_;
    std::map<std::string, Seen> seen_;
};

}  // namespace pindle
