/*
 * Asks an agent's own command-line tool whether it is logged in and turns the reply into a
 * LoginState. Control enters at `run`, which looks the tool up through `Tools`, runs it for the
 * agent at hand and passes the raw result to the matching parser. The parsers take plain values
 * and start no process, so they can be fed recorded output. `systemTools` fills `Tools` for real
 * use, and replacing its callbacks changes what `run` works against. No state is kept between
 * checks.
 */
#include "onboarding/LoginChecks.h"

#include <filesystem>

#include <QString>

#include <nlohmann/json.hpp>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"
#include "limits/Probes.h"
#include "limits/ToolRunner.h"
#include "onboarding/AgentLocator.h"
#include "settings/AppVersion.h"

namespace pindle::LoginCheck {

namespace {

// Shown in the plan's place when the tool is logged in but names no plan that could have limits.
constexpr const char* noPlanLimit = "plan limiti yok";

// The first character upper-cased, the rest as it is.
std::string capitalised(const std::string& text) {
    // The split is by whole character, so a first letter of several bytes is not cut in half.
    // "max" becomes "Max"; an empty text has no front to take and is returned as it is.
    const std::vector<std::string_view> characters = Text::characters(text);
    if (characters.empty()) return text;
    const std::string first(characters.front());
    return QString::fromStdString(first).toUpper().toStdString() + text.substr(first.size());
}

// QString lowercases by Unicode rules whatever the desktop's language is, so "I" becomes "i" under
// a Turkish locale too. The phrase search in `parseGrokModels` relies on that.
std::string lowercased(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

// The time-out is looked at first, unlike in `parseGrokModels`: whatever was printed before the
// cut is ignored.
LoginState parseClaudeAuth(const std::string& output, bool timedOut) {
    if (timedOut) return LoginState::failed("claude yanıt vermedi");
    // The tool may print log lines around its JSON.
    const std::size_t open = output.find('{');
    // Everything from the first '{' to the last '}' is taken as the JSON. The `open < close` test
    // also keeps the length from wrapping round when a stray '}' comes before the only '{'.
    const std::size_t close = output.rfind('}');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        const auto json = BoundedJson::parseInput(std::string_view(output).substr(open, close - open + 1));
        const auto loggedIn = json.is_object() ? json.find("loggedIn") : json.end();
        // `loggedIn` has to be a real boolean. A text such as "true", a missing key or a reply
        // that is no object falls through to the unrecognised answer instead of being read as
        // signed out.
        if (json.is_object() && loggedIn != json.end() && loggedIn->is_boolean()) {
            if (!loggedIn->get<bool>()) return LoginState::signedOut();
            const auto plan = json.find("subscriptionType");
            if (plan != json.end() && plan->is_string())
                return LoginState::ok(capitalised(plan->get<std::string>()));
            return LoginState::ok(noPlanLimit);
        }
    }
    return LoginState::failed("claude yanıtı tanınmadı");
}

LoginState parseGrokModels(const std::string& output, bool timedOut) {
    // The text decides before the time-out: a run cut off after it said "logged in" counts.
    const std::string text = lowercased(output);
    // Both negative phrases must be tried before the positive one, because "not logged in"
    // contains "logged in" and would otherwise count as a login.
    if (text.find("not authenticated") != std::string::npos) return LoginState::signedOut();
    if (text.find("not logged in") != std::string::npos) return LoginState::signedOut();
    if (text.find("logged in") != std::string::npos) return LoginState::ok();
    // With none of the phrases found, the time-out only chooses which reason is given.
    return LoginState::failed(timedOut ? "grok yanıt vermedi" : "grok yanıtı tanınmadı");
}

LoginState parseCodexAccount(const std::optional<CodexAnswer>& answer) {
    if (!answer) return LoginState::failed("codex yanıt vermedi");
    // The string alternative is the error text, which is passed on as the reason; past this line
    // the variant must hold JSON, or `std::get` throws.
    if (const auto* error = std::get_if<std::string>(&*answer)) return LoginState::failed(*error);
    const nlohmann::json& result = std::get<nlohmann::json>(*answer);
    const auto account = result.find("account");
    if (account != result.end() && account->is_object()) {
        const auto type = account->find("type");
        if (type == account->end() || !type->is_string()) return LoginState::ok(noPlanLimit);
        // Any other kind of account is an API key, which has no plan limits.
        if (type->get<std::string>() != "chatgpt") return LoginState::ok(noPlanLimit);
        const auto plan = account->find("planType");
        if (plan != account->end() && plan->is_string())
            return LoginState::ok(capitalised(plan->get<std::string>()));
        // A "chatgpt" account without a readable plan is still a login, answered without any plan
        // text, since here the plan is unknown and not absent.
        return LoginState::ok();
    }
    // No account, even where Codex needs none for its model (another provider): the limits are
    // an account's, so they still want a login, as the limits read itself says.
    return LoginState::signedOut();
}

LoginState fromAntigravity(const std::optional<LimitError>& failure) {
    if (!failure) return LoginState::ok();
    if (failure->kind == LimitError::Kind::signedOut) return LoginState::signedOut();
    return LoginState::failed(Limits::describe(*failure, Provider::antigravity).problem);
}

// The order is the handshake's: initialize, then the initialized notice, which has no id and so
// expects no reply, then the account query under id 2. `dump()` without an indent keeps each
// request on one line. The doubled braces around single parameters matter: with one pair fewer,
// nlohmann would build an array instead of an object.
std::vector<std::string> codexRequests(const std::string& version) {
    return {
        nlohmann::json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params", {{"clientInfo", {{"name", "pindle"}, {"version", version}}}}}}
            .dump(),
        nlohmann::json{{"jsonrpc", "2.0"}, {"method", "initialized"}}.dump(),
        nlohmann::json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "account/read"},
                       {"params", {{"refreshToken", false}}}}
            .dump(),
    };
}

LoginState run(Agent agent, const Tools& tools) {
    // The lookup comes before anything is started, so a missing tool costs no process and no wait.
    const std::optional<std::string> tool = tools.find(agent);
    if (!tool) return LoginState::noTool();
    const std::string scratch = Places::temporaryFolder().string();
    switch (agent) {
        case Agent::claude: {
            const ToolRun ran = ToolRunner::runTool({Provider::claude, *tool, {"auth", "status"}, scratch, std::nullopt},
                                                    std::nullopt, claudeTimeout);
            return parseClaudeAuth(ran.output, ran.timedOut);
        }
        case Agent::grok: {
            // Looked up in this branch alone, so checks of the other agents do not pay for finding
            // the confinement.
            const Confinement held = tools.confinement ? *tools.confinement : Confinement::available();
            const ToolRun ran = ToolRunner::runTool({Provider::grok, *tool, {"models"}, scratch, held},
                                                    std::nullopt, grokTimeout);
            return parseGrokModels(ran.output, ran.timedOut);
        }
        case Agent::codex: {
            const auto outcome = ToolRunner::runRPC({Provider::codex, *tool, {"app-server"}, std::nullopt, std::nullopt},
                                                    codexRequests(tools.version), tools.codexSeconds);
            // The exchange ends in one of three ways, folded into `parseCodexAccount`'s argument:
            // no outcome becomes none, an RPC error its message, a result its JSON object.
            if (!outcome) return parseCodexAccount(std::nullopt);
            if (const auto* error = std::get_if<ToolRunner::RPCError>(&*outcome))
                return parseCodexAccount(CodexAnswer(error->message));
            return parseCodexAccount(CodexAnswer(std::get<ToolRunner::RPCResult>(*outcome).object));
        }
        case Agent::antigravity:
            // The limits read finds its tool itself; the lookup above only decides whether to run.
            return fromAntigravity(tools.antigravity());
    }
    // Reached just for an agent value that none of the cases names.
    return LoginState::unknown();
}

// `confinement` and `codexSeconds` keep their defaults, so Grok's confinement is looked up in
// `run` and Codex gets `codexTimeout`, 12 seconds.
Tools systemTools() {
    Tools tools;
    tools.find = [](Agent agent) { return toolOf(providerFromAgent(agent)); };
    tools.version = appVersion();
    tools.antigravity = []() -> std::optional<LimitError> {
        const ProbeResult result = Probes::antigravity(Probes::Setting::standard(appVersion()));
        // Only the failure matters to a login check; limits that were read are dropped, and none
        // stands for success.
        if (const auto* error = std::get_if<LimitError>(&result)) return *error;
        return std::nullopt;
    };
    return tools;
}

}  // namespace pindle::LoginCheck
