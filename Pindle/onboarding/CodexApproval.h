#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Date.h"
#include "RivirOzid/HookSetup.h"

class QThreadPool;

namespace pindle {

class Settings;

// How many of the hooks we installed for Codex still wait for the user to trust them in
// Codex, as Codex's own app server tells. The store nudges it on every Codex event and on its
// tick; it decides itself when to ask again. Main thread only; queries run on a thread of
// their own, one after another.
class CodexApproval : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The app's current hook setup, for the checks the tick starts.
        std::function<HookSetup()> setup;
        // Asks Codex; blocks, so it runs off the main thread, and gives up soon after `stop`
        // turns true. None: no answer.
        std::function<std::optional<int>(const std::atomic<bool>& stop)> query;
        std::function<Date()> now = [] { return Date::now(); };
        // When our Codex hooks were last written; none when unknown (then no event counts).
        // Only whether an event came after it is read: what Codex trusts is the content.
        std::function<std::optional<Date>()> written = [] { return std::optional<Date>(); };
        // When an earlier run last heard from Codex; read once, so what was heard outlives a
        // restart until the hooks are written again. None: never.
        std::function<std::optional<Date>()> heardBefore = [] { return std::optional<Date>(); };
    };

    // The app's own: its hook setup, Codex's app server, and the heard dates the setup check
    // keeps in `settings`.
    static Services standardServices(const Settings& settings);
    explicit CodexApproval(const Settings& settings);
    explicit CodexApproval(Services services, QObject* parent = nullptr);
    ~CodexApproval() override;

    // Hooks whose trust status was "untrusted" or "modified" at the last good check.
    int waiting() const { return waiting_; }
    // The last check got an answer, or found that our hooks are not installed.
    bool answered() const { return answered_; }
    bool asking() const { return asking_; }
    Date asked() const { return asked_; }

    // A Codex hook event arrived at `at`. Codex runs only the hooks it trusts, and trusts them
    // by their content, so an event heard after the hooks were last written shows that content
    // trusted whatever the app server says: from then on nothing waits, and every answer says
    // so, while Codex's hook file (in the setup of the services) holds the same content. True
    // while the events show that.
    bool heard(Date at);
    // The modification time of Codex's hook file in that setup; none without the file.
    static std::optional<Date> written(const HookSetup& setup);
    // What Codex's hook file in that setup holds, as a digest; none without the file.
    static std::optional<std::string> content(const HookSetup& setup);

    // Asks Codex unless our hooks are not installed for it (then nothing waits). A call while
    // one runs is folded into one more check after it.
    void check(const HookSetup& setup);
    // Asks Codex now, after any query still running, and runs `done` with the answer.
    void refresh(std::function<void(std::optional<int>)> done = {});
    // Checks again when due: every 10 s while hooks wait, every 60 s while Codex gave no
    // answer, else every 600 s.
    virtual void tick();

    // Seconds between checks.
    static constexpr double waitingInterval = 10;
    static constexpr double unansweredInterval = 60;
    static constexpr double answeredInterval = 600;
    static constexpr double timeout = 12;

    // The three lines sent to Codex's app server; none when the home path cannot be written
    // as JSON.
    static std::optional<std::vector<std::string>> requests(const std::string& version,
                                                           const std::string& home);
    // Our hooks (their command names "/pindle-hook") in a "hooks/list" result whose trust
    // status is "untrusted" or "modified".
    static int untrustedCount(const nlohmann::json& result);
    // The exchange with the Codex tool found on this machine; none without an answer.
    static std::optional<int> askCodex(const std::atomic<bool>& stop);

signals:
    void waitingChanged(int waiting);

private:
    void setWaiting(int value);
    // The hook file holds what Codex ran when it was last heard.
    bool trustShown() const;
    // Codex was heard at `at`: when the hook file was not written since, what it holds now is
    // what Codex ran.
    void ran(Date at);
    std::optional<std::string> contentNow() const;

    Services services_;
    std::unique_ptr<QThreadPool> queries_;
    // Set when the check goes, so a query still running ends at once.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    int waiting_ = 0;
    bool answered_ = false;
    bool asking_ = false;
    bool askAgain_ = false;
    Date asked_;
    // The content of the hook file that Codex was last heard running (none inside: no file
    // could be read then); unset until an event shows that.
    std::optional<std::optional<std::string>> trusted_;
};

}  // namespace pindle
