#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "onboarding/SetupCheck.h"

namespace pindle {

class SessionStore;

// Until the panel shows it: one short line on standard error for each thing the app does,
// enough to watch it work from a terminal.
void trace(std::string_view line);

// Tells each hook event the store receives, then hands it on to the app's setup check.
class HeardTrace final : public SetupCheck {
public:
    explicit HeardTrace(SetupCheck& next) : next_(next) {}
    void heard(const HookEvent& event, Date at) override;
    std::optional<std::string> notice() const override { return next_.notice(); }
    void scan() override { next_.scan(); }
    Date scanned() const override { return next_.scanned(); }

private:
    SetupCheck& next_;
};

// Tells every record that appears, changes state or leaves, and the store's fault lines.
class StoreTrace : public QObject {
    Q_OBJECT

public:
    explicit StoreTrace(SessionStore& store, QObject* parent = nullptr);

private:
    struct Seen {
        std::string state;
        bool dismissed = false;
        bool operator==(const Seen&) const = default;
    };
    void sessionsChanged();

    SessionStore& store_;
    std::map<std::string, Seen> seen_;
};

}  // namespace pindle
