/*
 * Runs the providers' command-line tools, reads what they print or answer, and turns it into
 * limits or a LimitError. fetch picks the probe; Claude and Antigravity hand a finished ToolRun to
 * a second function that judges it, while Codex and Grok are asked over RPC. When the live answer
 * fails, Claude falls back to its cached state file and Codex to its session logs; Antigravity and
 * Grok return the error. The probes share nothing but the const Setting with its paths, clock and
 * stop flag. That flag is checked right after a run, before anything about the run is logged or
 * written.
 */
#include "limits/Probes.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "RivirOzid/Accounts.h"
#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/AgentUsage.h"
#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/ClaudeUsage.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/LimitsLog.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"
#include "RivirOzid/ToolLocation.h"
#include "limits/ToolRunner.h"

namespace pindle::Probes {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = LimitError::Kind;

// The view borrows from the setting's string, so the setting must outlive it. An unset PATH stays
// distinct from an empty one.
std::optional<std::string_view> pathView(const Setting& setting) {
    return setting.path ? std::optional<std::string_view>(*setting.path) : std::nullopt;
}

// The time comes from the setting's clock, so a clock that throws makes logging throw too.
void log(const Setting& setting, Provider provider, std::string_view message) {
    LimitsLog::append(setting.log, setting.now(), provider, message);
}

// "3.2s" whatever the locale: the log is read by people and programs alike.
std::string seconds(double duration) { return Text::fixedDecimal(duration, 1) + "s"; }

// The last `count` characters of the text, all of it when shorter.
std::string tail(std::string_view text, std::size_t count) {
    // Counting characters instead of bytes keeps the cut from splitting a multi-byte one. With
    // five characters and a count of 3, the tail starts at index 2.
    const std::vector<std::string_view> characters = Text::characters(text);
    if (characters.size() <= count) return std::string(text);
    const std::string_view first = characters[characters.size() - count];
    // The pointer difference is a byte offset into the text, which holds because the character
    // views point into that same buffer.
    return std::string(text.substr(static_cast<std::size_t>(first.data() - text.data())));
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string problemOf(const LimitError& error, Provider provider) { return Limits::describe(error, provider).problem; }

// Null when the setting carries no flag. The pointer is borrowed: the setting's shared_ptr has to
// keep the flag alive for the whole run.
const std::atomic<bool>* stopOf(const Setting& setting) { return setting.stop.get(); }
bool stopped(const Setting& setting) { return setting.stop && setting.stop->load(); }
// What a probe gives once nobody waits for it: never shown, never logged.
const LimitError abandoned = LimitError::of(Kind::timedOut);

// --- Claude --------------------------------------------------------------------------------

ProbeResult claudeCache(const Setting& setting, const LimitError& error) {
    // The error plays two parts: without a cache it is the result itself, and with one it becomes
    // the problem note on the cached figures, so the caller gets limits that still say why they
    // are not live.
    std::optional<AgentLimits> cached = ClaudeUsage::cachedLimitsInFile(setting.claudeState, setting.now());
    if (!cached) {
        log(setting, Provider::claude, "no cache either: " + problemOf(error, Provider::claude));
        return error;
    }
    Limits::setProblem(*cached, error, Provider::claude);
    log(setting, Provider::claude,
        "fallback to Claude Code cache from " + (cached->asOf ? LimitsLog::timestamp(*cached->asOf) : "?"));
    return *cached;
}

// --- Grok ----------------------------------------------------------------------------------

// A downloaded build is run only when this user owns it and its folder and nobody else may
// change either (a group that holds this user alone may write them): anything else could have
// been put there by someone else. An ACL counts as much as the mode.
bool ownedAndClosed(const std::string& path, bool folder, const Accounts::Source& accounts) {
    // lstat does not follow links, so a symbolic link is neither a folder nor a regular file here
    // and is refused, even when its target would pass.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return false;
    return info.st_uid == geteuid() && Accounts::onlyUserMayWrite(path, info, geteuid(), accounts);
}

// An app server's error that asks for a login.
bool asksToLogIn(std::string_view message) {
    // Plain substring tests on the lowered text: "Unauthorized" matches through "auth" and "Not
    // signed in" through "sign".
    const std::string text = Text::asciiLower(message);
    return contains(text, "auth") || contains(text, "login") || contains(text, "sign");
}

// Sorts an RPC outcome into one of three: no answer at all, an error from the tool, or a result
// that still has to parse as billing figures. An error that fits neither known pattern is passed
// on in the tool's own words.
ProbeResult grokResult(const std::optional<ToolRunner::RPCOutcome>& outcome, Date now) {
    if (!outcome) return LimitError::other("Grok yanıt vermedi");
    if (const auto* error = std::get_if<ToolRunner::RPCError>(&*outcome)) {
        const std::string text = Text::asciiLower(error->message);
        if (contains(text, "method not found"))
            return LimitError::other("Grok 2 limiti vermiyor; terminalde grok login gerekebilir");
        if (asksToLogIn(text)) return LimitError::other("Grok girişi gerek");
        return LimitError::other(error->message);
    }
    std::optional<AgentLimits> limits = AgentUsage::grokBilling(std::get<ToolRunner::RPCResult>(*outcome).object, now);
    if (!limits) return LimitError::of(Kind::unrecognised);
    limits->source = "grok " + std::string(AgentUsage::grokBillingMethod);
    return *limits;
}

// No outcome counts as false, so in grok() a candidate that stays silent ends the search instead
// of costing another timeout for the next build.
bool methodNotFound(const std::optional<ToolRunner::RPCOutcome>& outcome) {
    const auto* error = outcome ? std::get_if<ToolRunner::RPCError>(&*outcome) : nullptr;
    return error && contains(Text::asciiLower(error->message), "method not found");
}

}  // namespace

// Leaves zone, confinement, accounts, now and stop at their defaults; a caller that wants
// bubblewrap or a way to cut runs short sets those fields afterwards.
Setting Setting::standard(std::string appVersion) {
    Setting setting;
    setting.home = ToolLocation::home();
    setting.path = ToolLocation::pathVariable();
    // A place that cannot be determined becomes an empty path here, not a failure.
    setting.log = Places::limitsLog().value_or(fs::path());
    setting.claudeDump = Places::claudeUsageDump().value_or(fs::path());
    setting.workFolder = Places::usageProbeFolder().value_or(fs::path());
    setting.claudeState = fs::path(setting.home) / ".claude.json";
    const char* codexHome = std::getenv("CODEX_HOME");
    // A CODEX_HOME that is set but empty counts as unset; otherwise the sessions folder would
    // become a path relative to the current directory.
    setting.codexHome = codexHome && *codexHome ? fs::path(codexHome) : fs::path(setting.home) / ".codex";
    setting.appVersion = std::move(appVersion);
    return setting;
}

// A missing tool and a refused work folder both still go through the cache, so older figures can
// be shown even when nothing could be run.
ProbeResult claude(const Setting& setting) {
    const std::optional<std::string> tool = ToolLocation::claudeExecutable(setting.home, pathView(setting));
    if (!tool) {
        log(setting, Provider::claude, "cli missing");
        return claudeCache(setting, LimitError::of(Kind::missingCLI));
    }
    // The tool works in this folder: one that may not be ours is not handed to it.
    if (const std::optional<Files::Error> refused = Files::makePrivateFolder(setting.workFolder)) {
        log(setting, Provider::claude, refused->message());
        return claudeCache(setting, LimitError::other("Çalışma klasörü kullanılamıyor: " +
                                                      setting.workFolder.string()));
    }
    // The last field is the confinement: Claude runs without one, unlike Antigravity and Grok.
    const ToolRun run = ToolRunner::runTool({Provider::claude, *tool, ClaudeUsage::arguments(), setting.workFolder.string(), std::nullopt},
                                            std::nullopt, ClaudeUsage::timeout, stopOf(setting));
    // The check has to come before claudeFromRun, which logs, may write the dump and reads the
    // cache.
    return stopped(setting) ? abandoned : claudeFromRun(setting, run);
}

// Parses before looking at how the run ended, so a full answer counts even if the tool was then
// cut off by the timeout. Only when parsing fails do the timeout and the exit status matter.
ProbeResult claudeFromRun(const Setting& setting, const ToolRun& run) {
    const std::string duration = seconds(run.duration);
    const std::string_view output = ClaudeUsage::keptOutput(run.output);
    ProbeResult result = ClaudeUsage::parse(output, setting.now(), setting.zone);
    if (auto* limits = std::get_if<AgentLimits>(&result)) {
        limits->source = std::string(ClaudeUsage::liveSource);
        log(setting, Provider::claude,
            "ok via cli in " + duration + ": session=" + Limits::logNumber(limits->session) +
                " weekly=" + Limits::logNumber(limits->weekly));
        return result;
    }
    LimitError error = std::get<LimitError>(result);
    // A timeout outranks empty output, since a tool cut off early often printed nothing; with
    // other output the parser's own error stands. The emptiness test looks at the raw output, not
    // the kept part.
    if (run.timedOut)
        error = LimitError::of(Kind::timedOut);
    else if (run.output.empty())
        error = LimitError::other("Claude Code çıktı vermedi (" + std::to_string(run.status) + ")");
    log(setting, Provider::claude,
        "cli failed in " + duration + " exit=" + std::to_string(run.status) + ": " +
            problemOf(error, Provider::claude) + " | " + tail(output, 300));
    // makePrivateFolder returns an error or nothing, so the negation means the folder is ready.
    // The write's result is dropped because the dump is only an aid: failing to write it must not
    // change what the probe returns.
    if (!Files::makePrivateFolder(setting.claudeDump.parent_path()))
        (void)Files::writeAtomically(setting.claudeDump, Text::withoutControlsByLine(LimitsLog::maskEmails(output)),
                                     0600);
    return claudeCache(setting, error);
}

ProbeResult antigravity(const Setting& setting) {
    const std::optional<std::string> tool = ToolLocation::findExecutable({"agy"}, setting.home, pathView(setting));
    if (!tool) return LimitError::other("Terminal aracı agy bulunamadı");
    // Runs in the temporary folder and under the setting's confinement, and also hands runTool the
    // marker that antigravityFromRun later looks for in the output.
    const ToolRun run = ToolRunner::runTool(
        {Provider::antigravity, *tool, AgentUsage::antigravityArguments(), Places::temporaryFolder().string(), setting.confinement},
        std::string(AgentUsage::antigravityMarker), AgentUsage::antigravityTimeout, stopOf(setting));
    return stopped(setting) ? abandoned : antigravityFromRun(setting, run);
}

ProbeResult antigravityFromRun(const Setting& setting, const ToolRun& run) {
    // A readable answer wins over everything else in the output, including the marker, a timeout
    // or a bad exit status. Only the last JSON object line is considered, so chatter before it
    // does no harm.
    if (const std::optional<json> answer = AgentUsage::lastObjectLine(run.output))
        if (std::optional<AgentLimits> limits = AgentUsage::antigravity(*answer, setting.now())) {
            limits->source = std::string(AgentUsage::antigravitySource);
            log(setting, Provider::antigravity,
                "ok in " + seconds(run.duration) + ": session=" + Limits::logNumber(limits->session) +
                    " weekly=" + Limits::logNumber(limits->weekly));
            return *limits;
        }
    // The exact marker gives a sure sign-out, so it is tested before the looser words below and
    // logged without any of the output.
    if (contains(run.output, AgentUsage::antigravityMarker)) {
        log(setting, Provider::antigravity, "failed: signed out");
        return LimitError::of(Kind::signedOut);
    }
    log(setting, Provider::antigravity,
        "failed exit=" + std::to_string(run.status) + " timedOut=" + (run.timedOut ? "true" : "false") + ": " +
            tail(run.output, 300));
    // The sign-in words are tested before the timeout: a tool that asked for a login and then
    // waited until it was cut off is reported as signed out, not as silent.
    const std::string output = Text::asciiLower(run.output);
    if (contains(output, "sign in") || contains(output, "login") || contains(output, "auth"))
        return LimitError::of(Kind::signedOut);
    if (run.timedOut) return LimitError::other("Antigravity yanıt vermedi");
    return LimitError::of(Kind::unrecognised);
}

// Asks the app server first and falls through to the session logs when the tool is missing,
// silent, refuses or gives figures that cannot be read. A live success writes no log line here,
// and a failure is logged only once the logs have failed as well.
ProbeResult codex(const Setting& setting) {
    bool signedOut = false;
    if (const std::optional<std::string> tool = ToolLocation::codexExecutable(setting.home, pathView(setting))) {
        const std::optional<ToolRunner::RPCOutcome> outcome = ToolRunner::runRPC(
            {Provider::codex, *tool, {"app-server"}, std::nullopt, std::nullopt}, AgentUsage::codexRequests(setting.appVersion),
            AgentUsage::rpcTimeout, stopOf(setting));
        if (stopped(setting)) return abandoned;
        if (const auto* result = outcome ? std::get_if<ToolRunner::RPCResult>(&*outcome) : nullptr)
            if (std::optional<AgentLimits> limits =
                    AgentUsage::codexRateLimits(result->object, setting.now(), setting.zone)) {
                limits->source = std::string(AgentUsage::codexSource);
                return *limits;
            }
        // Only an error answer can set the flag; a result that did not parse leaves it false, so
        // it is not mistaken for a sign-out.
        if (const auto* refused = outcome ? std::get_if<ToolRunner::RPCError>(&*outcome) : nullptr)
            signedOut = asksToLogIn(refused->message);
    }
    ProbeResult fallback = codexSessionLimits(setting, signedOut);
    if (const auto* error = std::get_if<LimitError>(&fallback))
        log(setting, Provider::codex, "failed: " + problemOf(*error, Provider::codex));
    return fallback;
}

// The flag matters only when there are no log files. If files exist but none yields limits, the
// result is "no record" even after a login error.
ProbeResult codexSessionLimits(const Setting& setting, bool signedOut) {
    const std::vector<fs::path> files = codexSessionFiles(setting.codexHome / "sessions");
    if (files.empty()) return signedOut ? LimitError::of(Kind::signedOut) : LimitError::other(std::string(noRecordText));
    // Tries at most the eight newest files, fewer if there are not that many. A file without a
    // matching line, or whose line does not parse into limits, just passes the turn to the next
    // older one.
    for (std::size_t i = 0; i < std::min<std::size_t>(8, files.size()); ++i) {
        const std::optional<std::string> line = lastLine(files[i], "\"rate_limits\"");
        if (!line) continue;
        const json object = BoundedJson::parseInput(*line);
        if (std::optional<AgentLimits> limits = AgentUsage::codexLogLimits(object, setting.now())) return *limits;
    }
    return LimitError::other(std::string(noRecordText));
}

std::vector<fs::path> codexSessionFiles(const fs::path& folder) {
    struct Found {
        fs::path file;
        fs::file_time_type modified;
    };
    std::vector<Found> found;
    std::error_code error;
    // A missing folder sets the error, which skips the loop and gives an empty list. An error in
    // mid-walk ends it too, but the files found so far are kept.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() != ".jsonl") continue;
        // Each file gets its own error codes: the walk's error steers the loop, so a failure on
        // one entry must not land there and end the listing.
        std::error_code typeError;
        if (!fs::is_regular_file(it->path(), typeError)) continue;
        std::error_code timeError;
        fs::file_time_type modified = fs::last_write_time(it->path(), timeError);
        // A file whose time cannot be read sorts behind those with a known time instead of being
        // dropped.
        if (timeError) modified = fs::file_time_type::min();
        found.push_back({it->path(), modified});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.modified > b.modified; });
    std::vector<fs::path> files;
    for (Found& item : found) files.push_back(std::move(item.file));
    return files;
}

std::optional<std::string> lastLine(const fs::path& file, std::string_view needle) {
    constexpr std::size_t window = 2000000;
    const std::optional<std::string> tailBytes = AgentFiles::readTail(file, window);
    if (!tailBytes) return std::nullopt;
    const std::string& bytes = *tailBytes;
    // A tail that is not UTF-8 throughout (a torn write, a foreign file) holds no usable line.
    if (!Text::isValidUtf8(bytes)) return std::nullopt;
    const std::string& text = bytes;
    // Walks backwards line by line, end being one past the current line. For "a\nb\n" the first
    // piece is empty (after the last newline), then end is 3 and the piece is "b", then end is 1
    // and the piece is "a".
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = text.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        if (!piece.empty() && contains(piece, needle)) return std::string(piece);
        // Stops at the first line of the text; going on would compute 0 - 1 and wrap the unsigned
        // index to a huge value.
        if (start == 0) break;
        end = start - 1;
    }
    return std::nullopt;
}

// Tries the installed tool first, then the downloaded builds that pass the ownership check, in the
// order grokDownloads lists them.
ProbeResult grok(const Setting& setting) {
    const std::optional<std::string> tool = ToolLocation::findExecutable({"grok"}, setting.home, pathView(setting));
    if (!tool) return LimitError::other("Terminal aracı grok bulunamadı");
    std::vector<std::string> candidates{*tool};
    const std::string downloads = setting.home + "/.grok/downloads";
    const std::vector<std::string> builds = ToolLocation::grokDownloads(downloads);
    // An open folder rules out all its builds at once, because whoever can write to it could swap
    // a file whatever that file's own mode says.
    if (!builds.empty() && !ownedAndClosed(downloads, true, setting.accounts))
        log(setting, Provider::grok, "skipped the downloaded builds: their folder is open to others");
    else
        for (const std::string& build : builds) {
            if (ownedAndClosed(build, false, setting.accounts))
                candidates.push_back(build);
            else
                log(setting, Provider::grok, "skipped " + fs::path(build).filename().string() + ": open to others");
        }

    std::optional<ToolRunner::RPCOutcome> outcome;
    std::string label;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        outcome = ToolRunner::runRPC({Provider::grok, candidates[i], {"agent", "stdio"}, std::nullopt, setting.confinement},
                                     AgentUsage::grokRequests(), AgentUsage::rpcTimeout, stopOf(setting));
        if (stopped(setting)) return abandoned;
        // The label names the candidate for the log line: the installed tool is index 0, and a
        // build goes by its file name.
        label = i == 0 ? "grok" : fs::path(candidates[i]).filename().string();
        // Only "method not found" moves on to the next candidate; a result, another error or
        // silence is final. If the installed tool lacks the method and the first build answers, a
        // second build is never started. After the last candidate, its outcome is the one
        // reported.
        if (!methodNotFound(outcome) || i + 1 == candidates.size()) break;
    }
    ProbeResult result = grokResult(outcome, setting.now());
    if (const auto* error = std::get_if<LimitError>(&result)) {
        log(setting, Provider::grok, "failed: " + problemOf(*error, Provider::grok));
    } else {
        const AgentLimits& limits = std::get<AgentLimits>(result);
        // An answer without a weekly figure is logged through the value -1, so the line keeps its
        // shape.
        log(setting, Provider::grok,
            "ok via " + label + " weekly=" + Limits::logNumber(limits.weekly ? limits.weekly->used : -1.0));
    }
    return result;
}

ProbeResult failed(Provider provider, const Setting& setting, std::string_view what) {
    // The cause goes to the log only; the caller gets the fixed text.
    LimitsLog::append(setting.log, Date::now(), provider, "failed: " + std::string(what));
    return LimitError::other(std::string(failedText));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a provider is added. The return after it covers values outside the enumeration.
ProbeResult fetch(Provider provider, const Setting& setting) {
    switch (provider) {
        case Provider::claude: return claude(setting);
        case Provider::codex: return codex(setting);
        case Provider::antigravity: return antigravity(setting);
        case Provider::grok: return grok(setting);
    }
    return LimitError::of(Kind::unrecognised);
}

}  // namespace pindle::Probes
