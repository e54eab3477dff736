/*
 * Holds the fixed setup facts of four providers and turns live checks into a status for one of
 * them. The rows are built on first use and shared by reference, and a provider's row is found by
 * scanning them. AgentNeedStatus::check gathers its facts through callbacks the caller supplies,
 * and toolStatus then combines a row with that result into one line of text and a tone. The Codex
 * functions take identities and paths from the app table, and codexAppURLs merges them with what a
 * resolver finds.
 */
#include "RivirOzid/AgentNeed.h"

#include <algorithm>
#include <filesystem>

#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/AppName.h"

namespace pindle {

namespace {

// The flags make curl fail on an HTTP error status instead of piping the error page into bash,
// follow redirects, and stay quiet except for errors. The script address goes in unquoted, so it
// must hold nothing the shell would interpret.
std::string installCommand(std::string_view script) {
    return "curl -fsSL " + std::string(script) + " | bash";
}

// Claude's row has to stay first, because AgentNeed::of falls back to the front row.
std::vector<AgentNeed> makeRows() {
    std::vector<AgentNeed> rows;
    rows.push_back({
        .provider = Provider::claude,
        .chats = "Terminalde Claude Code.",
        .after = "Bağladıktan sonra yeni bir sohbet aç.",
        .tool = "claude",
        .login = "claude auth login",
        .loginArguments = {"auth", "login"},
        .tryIt = "Terminalde claude açıp “selam” yaz.",
        .plan = "Pro, Max, Team, Enterprise ya da Console hesabı ister; ücretsiz planda Claude "
                "Code yok.",
        .install = installCommand("https://claude.ai/install.sh"),
        .page = "https://code.claude.com/docs/en/setup",
        // No desktop app whose login the terminal could miss: the terminal's own login is all.
        .note = "Terminalde bir kez giriş gerekir; tarayıcı açılınca hesabınla onayla.",
    });
    rows.push_back({
        .provider = Provider::codex,
        .chats = "Terminalde Codex.",
        .after = "Codex’te onay ver: terminalde bir proje klasöründe codex’i aç, “Hooks need "
                 "review” sorusunda " + AppName::named(AppName::Case::genitive) +
                 " hook’larına güven (Trust all bekleyenlerin hepsini onaylar).",
        .tool = "codex",
        .login = "codex login",
        .loginArguments = {"login"},
        .tryIt = "Codex’te bir klasör seçip “selam” yaz (düz ChatGPT sohbeti sayılmaz).",
        .plan = "Ücretsiz ve Go dahil ChatGPT planlarında var; Ücretsiz ve Go’da kullanım "
                "sınırlı.",
        // No desktop app brings the tool along here: it is installed on its own, and the
        // list offers the command only while the tool is missing.
        .install = "npm install -g @openai/codex",
        .page = "https://developers.openai.com/docs/hooks",
        .note = std::nullopt,
    });
    // This tool has no separate login subcommand here: starting it plain is the login, hence the
    // empty argument list.
    rows.push_back({
        .provider = Provider::antigravity,
        .chats = "Terminalde agy.",
        .after = "Bağladıktan sonra yeni bir sohbet aç.",
        .tool = "agy",
        .login = "agy",
        .loginArguments = {},
        .tryIt = "Yeni bir sohbet açıp “selam” yaz.",
        .plan = "Kişisel Google hesabı yeter (ücretsiz dahil).",
        .install = installCommand("https://antigravity.google/cli/install.sh"),
        .page = "https://antigravity.google/docs/getting-started",
        .note = "Limitler için agy aracı ayrıca kurulur; bir kez açıp giriş yap.",
    });
    rows.push_back({
        .provider = Provider::grok,
        .chats = "Yalnız terminalde Grok Build.",
        .after = "Claude Code’un hook’larını okur (Claude Code kurulu olmasa da). Klasöre güven "
                 "sorarsa onayla: /hooks-trust. İzin sorusu " + AppName::stripIn(AppName::Case::locative) +
                 " haber olarak görünür, terminalde cevaplanır.",
        .tool = "grok",
        .login = "grok login",
        .loginArguments = {"login"},
        .tryIt = "Terminalde grok açıp “selam” yaz; klasöre güven sorarsa onayla.",
        .plan = "Grok hesabı ister.",
        .install = installCommand("https://x.ai/cli/install.sh"),
        .page = "https://x.ai/build/overview",
        .note = "Grok 2 limiti bildirmiyor; güncelleyicinin bıraktığı Grok 1 duruyorsa ondan "
                "okunur.",
    });
    return rows;
}

// The path with "." and ".." resolved and no trailing separator, the form two names of the
// same location share.
std::string standardized(const std::string& location) {
    // Works on the text alone and never touches the disk, so the location need not exist and
    // symbolic links are not followed. "/opt/x/../app/" becomes "/opt/app/", then "/opt/app"; the
    // size test keeps a bare "/" from being emptied.
    std::string normal = std::filesystem::path(location).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace

const std::vector<AgentNeed>& AgentNeed::all() {
    static const std::vector<AgentNeed> rows = makeRows();
    return rows;
}

const AgentNeed& AgentNeed::of(Provider provider) {
    for (const AgentNeed& need : all())
        if (need.provider == provider) return need;
    return all().front();
}

AgentNeed::ToolLine AgentNeed::toolStatus(const AgentNeed& need, const AgentNeedStatus& status) {
    // The order sets the priority: a missing tool hides a limit problem, and a problem hides a
    // successful read. With the tool found but no problem and no read, the neutral "bulundu" line
    // remains.
    if (!status.tool) return {need.tool + " bulunamadı", 0};
    if (status.problem) return {*status.problem, 0};
    if (status.read) return {"okunuyor", 1};
    return {need.tool + " bulundu", 2};
}

const std::vector<std::string_view>& AgentNeed::codexAppIdentities() {
    static const std::vector<std::string_view> identities = AppIdentity::bundleIDs(Provider::codex);
    return identities;
}

std::vector<std::string> AgentNeed::codexAppPaths() {
    // Takes the front app without a test, so the app table must list at least one for Codex.
    return AppIdentity::programs(*AppIdentity::apps(Provider::codex).front());
}

std::vector<std::string> AgentNeed::codexAppURLs(
    const std::function<std::optional<std::string>(std::string_view identity)>& resolve,
    const std::vector<std::string>& fixed) {
    std::vector<std::string> candidates;
    // Resolved locations go in before the fixed ones, so they win when both name the same place;
    // an identity that resolves to nothing is skipped.
    for (std::string_view identity : codexAppIdentities())
        if (auto location = resolve(identity)) candidates.push_back(*location);
    candidates.insert(candidates.end(), fixed.begin(), fixed.end());

    std::vector<std::string> urls;
    std::vector<std::string> seen;
    for (const std::string& candidate : candidates) {
        // Only the comparison uses the standardized form; the caller gets the first spelling.
        // "/opt/a/" followed by "/opt/a" leaves just "/opt/a/".
        const std::string key = standardized(candidate);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        urls.push_back(candidate);
    }
    return urls;
}

// `limits` and `replyApp` may be unset, but the other three sources are called without a test, and
// calling an empty std::function throws.
AgentNeedStatus AgentNeedStatus::check(Provider provider, const Sources& sources) {
    const std::optional<LimitReading> limits =
        sources.limits ? sources.limits(provider) : std::nullopt;
    AgentNeedStatus status;
    status.tool = sources.toolFound(provider);
    status.present = status.tool || sources.installed(provider) || sources.hasApp(provider);
    status.replyApp = sources.replyApp && sources.replyApp(provider);
    if (limits) {
        // A reading with both a time and a problem counts as failed, so `read` and `problem` are
        // never set together.
        status.problem = limits->problem;
        status.read = limits->asOf.has_value() && !limits->problem;
    }
    return status;
}

}  // namespace pindle
