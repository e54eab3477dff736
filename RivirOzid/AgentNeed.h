#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Date.h"
#include "RivirOzid/Provider.h"

namespace pindle {

struct AgentNeedStatus;

// What a user has to have and do before an agent works fully: where they chat with it, what
// to do once its hooks are connected, its command-line tool and how to log it in, the first
// test message, the plan it needs and the vendor's setup page. One fixed row per provider. The
// setup checks, the requirement list and the limit settings read it; so does the tool
// location, for the places of the Codex desktop app.
struct AgentNeed {
    Provider provider = Provider::claude;
    std::string chats;
    std::string after;
    std::string tool;
    std::string login;
    std::vector<std::string> loginArguments;
    std::string tryIt;
    std::string plan;
    std::optional<std::string> install;
    std::string page;
    std::optional<std::string> note;

    // The four rows, in provider order; built once.
    static const std::vector<AgentNeed>& all();
    // Every provider has exactly one row.
    static const AgentNeed& of(Provider provider);

    // The requirement list's "Limit" line and its tone: 0 warning, 1 good, 2 neutral.
    struct ToolLine {
        std::string text;
        int tone = 2;
        bool operator==(const ToolLine&) const = default;
    };
    static ToolLine toolStatus(const AgentNeed& need, const AgentNeedStatus& status);

    // Where the Codex desktop app may be: the locations `resolve` gives for its two app
    // identities, then `fixed`, without a location that names the same file as an earlier one.
    // The locations need not exist; callers test them.
    static std::vector<std::string> codexAppURLs(
        const std::function<std::optional<std::string>(std::string_view identity)>& resolve,
        const std::vector<std::string>& fixed);
    // The two app identities, in the order they are tried: the Codex apps of the app table.
    static const std::vector<std::string_view>& codexAppIdentities();
    // The `fixed` locations the app and the setup check pass: where the Linux packages put the
    // program of the first of those apps (the ChatGPT app).
    static std::vector<std::string> codexAppPaths();
};

// The last read of a provider's usage limits, as far as the requirement status looks at it.
struct LimitReading {
    std::optional<Date> asOf;
    std::optional<std::string> problem;
};

// The live verdict for one provider: is the agent here in some form, is its tool found, did
// reading its limits fail, were they read, and is the desktop app that a reply to it can be
// typed into installed.
struct AgentNeedStatus {
    bool present = false;
    bool tool = false;
    std::optional<std::string> problem;
    bool read = false;
    bool replyApp = false;

    // Where the verdict's facts come from; `limits` is empty when there is no usage monitor.
    struct Sources {
        std::function<bool(Provider)> toolFound;
        // Among the providers installed on this machine.
        std::function<bool(Provider)> installed;
        // Its desktop app is found.
        std::function<bool(Provider)> hasApp;
        std::function<std::optional<LimitReading>(Provider)> limits;
        // The app a reply to its agent is typed into is installed; unset: none is.
        std::function<bool(Provider)> replyApp;
    };
    // The later presence tests run only when the earlier ones fail.
    static AgentNeedStatus check(Provider provider, const Sources& sources);

    bool operator==(const AgentNeedStatus&) const = default;
};

}  // namespace pindle
