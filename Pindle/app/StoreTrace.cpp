#include "app/StoreTrace.h"

#include <cstdio>

#include "RivirOzid/Text.h"
#include "store/SessionStore.h"

namespace pindle {

namespace {

// The message's first line, short enough for one terminal line.
std::string excerpt(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    constexpr std::size_t limit = 60;
    if (Text::characterCount(line) > limit) line = Text::prefixCharacters(line, limit) + "…";
    return line;
}

}  // namespace

void trace(std::string_view line) {
    // Session ids and messages come from the agents: no control character of theirs reaches
    // the terminal.
    const std::string shown = Text::withoutControls(line);
    std::fprintf(stderr, "pindle: %s\n", shown.c_str());
    std::fflush(stderr);
}

void traceEvents(const SetupCheck& check) {
    QObject::connect(&check, &SetupCheck::eventTold, &check, [](const HookEvent& event) {
        trace("event " + std::string(rawValue(event.agent)) + " " + event.event + " " +
              event.sessionID);
    });
}

StoreTrace::StoreTrace(SessionStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store, &SessionStore::sessionsChanged, this, &StoreTrace::sessionsChanged);
    connect(&store, &SessionStore::faultChanged, this, [this] {
        if (!store_.fault().empty()) trace("fault: " + store_.fault());
    });
    connect(&store, &SessionStore::saveFaultChanged, this, [this] {
        if (!store_.saveFault().empty()) trace(store_.saveFault());
    });
}

void StoreTrace::sessionsChanged() {
    std::map<std::string, Seen> now;
    for (const Session& record : store_.sessions()) {
        const std::string id = record.id();
        const Seen seen{record.state, record.dismissed};
        now.emplace(id, seen);
        auto before = seen_.find(id);
        if (before != seen_.end() && before->second == seen) continue;
        std::string line = id + " " + std::string(label(record.state));
        if (record.dismissed) line += " (no card)";
        if (record.isDecision()) line += " " + record.toolName;
        if (!record.message.empty()) line += " \"" + excerpt(record.message) + "\"";
        trace(line);
    }
    for (const auto& [id, seen] : seen_)
        if (!now.count(id)) trace(id + " gone");
    seen_ = std::move(now);
}

}  // namespace pindle
