#include "RivirOzid/DesktopFilter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <utf8proc.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/AntigravityTranscript.h"
#include "RivirOzid/BoundedJson.h"

namespace pindle {

namespace {

// Length of `bytes` without a multi-byte character that the cut left incomplete at the end.
std::size_t withoutCutCharacter(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking for the lead
        std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                            : 1;
        return length > back ? size - back : size;
    }
    return size;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto remaining = static_cast<utf8proc_ssize_t>(bytes.size());
    while (remaining > 0) {
        utf8proc_int32_t codepoint;
        utf8proc_ssize_t used = utf8proc_iterate(data, remaining, &codepoint);
        if (used <= 0) return false;
        data += used;
        remaining -= used;
    }
    return true;
}

// Of the first 100 non-empty lines of the transcript's head, those that are JSON objects; or
// nothing when the file cannot be read or is not UTF-8. Any process of the user's can write a
// transcript, so a line nested deeper than an agent's input may be is no evidence: it is passed
// over after one look at its brackets, never built.
std::optional<std::vector<nlohmann::json>> headObjects(const std::string& path) {
    auto head = AgentFiles::readHead(path, DesktopFilter::transcriptPrefixBytes);
    if (!head || head->readError) return std::nullopt;
    std::string_view bytes(head->bytes);
    bytes = bytes.substr(0, withoutCutCharacter(bytes));
    if (!isValidUtf8(bytes)) return std::nullopt;

    std::vector<nlohmann::json> objects;
    auto lines = AgentFiles::lines(bytes);
    if (lines.size() > DesktopFilter::transcriptLines) lines.resize(DesktopFilter::transcriptLines);
    for (std::string_view line : lines) {
        auto value = BoundedJson::parseInput(line);
        if (value.is_object()) objects.push_back(std::move(value));
    }
    return objects;
}

const std::string* textAt(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                       : nullptr;
}

FilterVerdict claudeVerdict(const HookEvent& event, bool headless) {
    auto objects = headObjects(event.transcript);
    if (!objects) return {false, false};
    for (const auto& object : *objects) {
        const std::string* entrypoint = textAt(object, "entrypoint");
        if (!entrypoint) continue;
        auto sidechain = object.find("isSidechain");
        if (sidechain != object.end() && sidechain->is_boolean() && sidechain->get<bool>())
            return {false, true};
        if (headless) return {true, true};
        return {!entrypoint->starts_with("sdk"), true};
    }
    return {false, false};
}

FilterVerdict codexVerdict(const HookEvent& event, bool headless) {
    auto objects = headObjects(event.transcript);
    if (!objects) return {false, false};
    for (const auto& object : *objects) {
        const std::string* type = textAt(object, "type");
        auto payload = object.find("payload");
        if (!type || *type != "session_meta" || payload == object.end() || !payload->is_object())
            continue;
        auto source = payload->find("source");
        if (source != payload->end() && source->is_object() && source->contains("subagent"))
            return {false, true};
        if (!headless) {
            const std::string* originator = textAt(*payload, "originator");
            bool exec = source != payload->end() && source->is_string() &&
                        source->get<std::string>() == "exec";
            if (exec || (originator && (originator->ends_with("_exec") ||
                                        originator->find("work") != std::string::npos)))
                return {false, true};
        }
        const std::string* id = textAt(*payload, "id");
        return {id && *id == event.sessionID, true};
    }
    return {false, false};
}

FilterVerdict antigravityVerdict(const HookEvent& event, bool headless) {
    if (AntigravityTranscript::isSubagentConversation(event.sessionID,
                                                      AntigravityTranscript::conversationRoots()))
        return {false, true};
    if (headless) return {true, false};
    auto typed = AntigravityTranscript::typedInput(event.transcript);
    if (!typed) return {true, false};
    return {*typed, *typed};
}

FilterVerdict grokVerdict(const HookEvent& event, bool headless,
                          const std::filesystem::path& grokSessions) {
    if (headless) return {true, true};
    auto kind = GrokSessions::kind(event.sessionID, grokSessions);
    if (!kind) return {true, false};
    return {!*kind, true};
}

bool launchedOrInteractive(const HookEvent& event) {
    return !event.headless.value_or(false) || event.launcher.has_value();
}

}  // namespace

FilterVerdict DesktopFilter::verdict(const HookEvent& event,
                                     const std::filesystem::path& grokSessions) {
    if (event.sessionID.empty()) return {false, false};
    if (!launchedOrInteractive(event)) return {false, false};
    // From here on a headless event is one that another agent launched.
    const bool headless = event.headless.value_or(false);
    switch (event.agent) {
        case Agent::antigravity: return antigravityVerdict(event, headless);
        case Agent::grok: return grokVerdict(event, headless, grokSessions);
        case Agent::claude: return claudeVerdict(event, headless);
        case Agent::codex: return codexVerdict(event, headless);
    }
    return {false, false};
}

std::optional<DesktopFilter::Evidence> DesktopFilter::evidence(const HookEvent& event) {
    // Grok's verdict is never left undecided; the others wait only for the transcript.
    if (event.agent == Agent::grok) return std::nullopt;
    // A file not there yet has the empty stamp: it is read again once it appears.
    Evidence evidence{AgentFiles::stamp(event.transcript).value_or(AgentFiles::Stamp{}), false};
    // Claude Code's and Codex's verdicts rest on the head alone, whoever's session names it.
    if (event.agent == Agent::claude || event.agent == Agent::codex) {
        evidence.transcriptAlone = true;
        // Agents only append: once the head is whole, growth past it leaves the bytes that decide
        // as they were. A file cut shorter, or another file, shows as a change.
        if (evidence.stamp.size >= transcriptPrefixBytes) {
            evidence.stamp.size = transcriptPrefixBytes;
            evidence.stamp.modified = 0;
            evidence.stamp.changed = 0;
        }
    }
    return evidence;
}

bool DesktopFilter::accepts(const HookEvent& event, const std::filesystem::path& grokSessions) {
    return verdict(event, grokSessions).accept;
}

std::optional<bool> GrokSessions::kind(std::string_view sessionID,
                                       const std::filesystem::path& root) {
    if (sessionID.find('/') != std::string_view::npos) return std::nullopt;
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return std::nullopt;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        auto summary = it->path() / std::string(sessionID) / "summary.json";
        auto bytes = AgentFiles::readAll(summary);
        if (!bytes) continue;
        auto value = BoundedJson::parseInput(*bytes);
        if (!value.is_object()) continue;
        const std::string* kind = textAt(value, "session_kind");
        return kind && *kind == "headless";
    }
    return std::nullopt;
}

bool GrokSessions::isHeadless(std::string_view sessionID, const std::filesystem::path& root) {
    return kind(sessionID, root).value_or(false);
}

FilterMemo::FilterMemo(Check check, Evidence evidence)
    : check_(std::move(check)), evidence_(std::move(evidence)) {}

std::string FilterMemo::key(const HookEvent& event) {
    std::string key(rawValue(event.agent));
    key += ':';
    key += event.sessionID;
    key += ':';
    key += event.transcript;
    return key;
}

std::size_t FilterMemo::size() const {
    std::lock_guard guard(lock_);
    return items_.size() - transcripts_;
}

namespace {

// The key of what a transcript alone says, apart from every session's ("\x01" begins no agent):
// the file itself, however many paths or links name it; a path while no file is there.
std::string transcriptKey(const HookEvent& event, const AgentFiles::Stamp& stamp) {
    std::string key("\x01");
    key += rawValue(event.agent);
    key += ':';
    if (stamp.inode == 0) return key + event.transcript;
    key += '\x02';
    key += std::to_string(stamp.device);
    key += ':';
    key += std::to_string(stamp.inode);
    return key;
}

}  // namespace

FilterMemo::Entry* FilterMemo::findLocked(const std::string& key) const {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    items_.splice(items_.begin(), items_, found->second);
    return &found->second->second;
}

void FilterMemo::storeLocked(const std::string& key, Entry entry, Clock::time_point now) {
    if (Entry* known = findLocked(key)) {
        *known = std::move(entry);
        return;
    }
    if (items_.size() - transcripts_ > pruneAbove) {
        for (auto item = items_.begin(); item != items_.end();) {
            const auto next = std::next(item);
            if (item->second.until <= now) eraseLocked(item->first);
            item = next;
        }
    }
    items_.emplace_front(key, std::move(entry));
    index_.emplace(items_.front().first, items_.begin());
    keyBytes_ += key.size();
    if (key.starts_with('\x01')) ++transcripts_;
    // The newest entry stays whatever its size: the bounds take older ones.
    while (items_.size() > 1 && (items_.size() > capacity || keyBytes_ > keyBytes))
        eraseLocked(items_.back().first);
}

void FilterMemo::eraseLocked(const std::string& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return;
    const Items::iterator item = found->second;
    keyBytes_ -= item->first.size();
    if (item->first.starts_with('\x01')) --transcripts_;
    index_.erase(found);
    items_.erase(item);
}

bool FilterMemo::backedOff(const Undecided& last, Clock::time_point now) {
    if (last.misses <= 1) return false;
    const unsigned doublings = std::min(last.misses - 2, 16u);
    const auto wait = std::min<std::chrono::milliseconds>(firstBackOff * (1u << doublings), longestBackOff);
    return now < last.readAt + wait;
}

std::optional<FilterMemo::Judgement> FilterMemo::recall(const HookEvent& event,
                                                        Clock::time_point now) const {
    if (event.sessionID.empty() || !launchedOrInteractive(event)) return Judgement::refused;
    std::lock_guard guard(lock_);
    const Entry* found = findLocked(key(event));
    if (!found || found->undecided || found->until <= now) return std::nullopt;
    return found->accept ? Judgement::accepted : Judgement::refused;
}

FilterMemo::Judgement FilterMemo::judge(const HookEvent& event, Clock::time_point now) {
    if (event.sessionID.empty() || !launchedOrInteractive(event)) return Judgement::refused;
    const std::string memoKey = key(event);
    std::optional<Undecided> last;
    {
        std::lock_guard guard(lock_);
        if (const Entry* found = findLocked(memoKey)) {
            if (found->undecided)
                last = found->undecided;
            else if (found->until > now)
                return found->accept ? Judgement::accepted : Judgement::refused;
        }
    }

    // Outside the lock. The stamp is taken before the check reads, so that a write in between
    // shows as a change at the next look.
    const std::optional<DesktopFilter::Evidence> evidence = evidence_ ? evidence_(event) : std::nullopt;
    if (evidence && last) {
        // The same files say the same: an undecided verdict stands until they change, and files
        // that keep changing without deciding are read again only once the back-off is over.
        if (evidence->stamp == last->stamp || backedOff(*last, now)) return Judgement::undecided;
    }
    const std::string sharedKey =
        evidence && evidence->transcriptAlone ? transcriptKey(event, evidence->stamp) : std::string();
    if (!sharedKey.empty()) {
        // Another session's look at the same transcript answers for this one too.
        std::lock_guard guard(lock_);
        const Entry* shared = findLocked(sharedKey);
        if (shared && shared->undecided &&
            (shared->undecided->stamp == evidence->stamp || backedOff(*shared->undecided, now))) {
            storeLocked(memoKey, {false, Clock::time_point::max(), shared->undecided}, now);
            return Judgement::undecided;
        }
    }
    // Two events of one session may both check; the later update wins.
    FilterVerdict verdict = check_ ? check_(event) : FilterVerdict{};

    std::lock_guard guard(lock_);
    if (verdict.accept || verdict.settled) {
        storeLocked(memoKey, {verdict.accept, now + (verdict.settled ? settledFor : unsettledFor), {}}, now);
        return verdict.accept ? Judgement::accepted : Judgement::refused;
    }
    if (!evidence) {
        eraseLocked(memoKey);
        return Judgement::undecided;
    }
    unsigned misses = last ? last->misses + 1 : 1;
    if (!sharedKey.empty())
        if (const Entry* shared = findLocked(sharedKey); shared && shared->undecided)
            misses = std::max(misses, shared->undecided->misses + 1);
    // Kept until its evidence changes or the bounds take it: expiry would only read the same
    // bytes again.
    const Undecided undecided{evidence->stamp, now, misses};
    storeLocked(memoKey, {false, Clock::time_point::max(), undecided}, now);
    if (!sharedKey.empty()) storeLocked(sharedKey, {false, Clock::time_point::max(), undecided}, now);
    return Judgement::undecided;
}

}  // namespace pindle
