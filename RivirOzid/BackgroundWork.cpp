/*
 * Reads an agent's reported jobs and its reply text to tell what a session is waiting for. Job
 * lists are filtered into new vectors in their original order, and the idle limit and caption both
 * turn on one test, whether some job is not shell-like. A reply is judged apart from the jobs:
 * code, web addresses and status lines are taken out, and the rest is searched for a closing
 * question mark.
 */
#include "RivirOzid/BackgroundWork.h"

#include <algorithm>
#include <map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "RivirOzid/Regex.h"

namespace pindle::BackgroundWork {

namespace {

// False for an empty list, so idleWindow() then gives shellIdle and label() the background wording
// with a 0.
bool anyNotShellLike(const std::vector<BackgroundJob>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const BackgroundJob& job) { return !isShellLike(job.type); });
}

// Leading white space other than line breaks: space separators and tab.
std::string_view trimLeadingBlanks(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t next = i;
        UChar32 c = 0;
        // Malformed bytes give a negative value, which ends the trimming. The position moves on
        // only after a blank, so the character that stops the loop stays in the line.
        U8_NEXT(reinterpret_cast<const uint8_t*>(line.data()), next, line.size(), c);
        if (c != U'\t' && !(c >= 0 && u_charType(c) == U_SPACE_SEPARATOR)) break;
        i = next;
    }
    return line.substr(i);
}

// Lines of the system's own status texts, which are not the agent asking anything.
bool isStatusLine(std::string_view line) {
    const std::string_view text = trimLeadingBlanks(line);
    return text.starts_with("Kasa \u00B7") || text.starts_with("\u2192 Pano");
}

}  // namespace

bool isWaking(std::string_view type) {
    return std::find(waking.begin(), waking.end(), type) != waking.end();
}

bool isShellLike(std::string_view type) {
    return std::find(shellLike.begin(), shellLike.end(), type) != shellLike.end();
}

std::optional<std::vector<BackgroundJob>> inFlight(const std::optional<std::vector<BackgroundJob>>& jobs) {
    // No list and an empty list stay distinct: when no job passes the test the result is an empty
    // vector, not nothing.
    if (!jobs) return std::nullopt;
    std::vector<BackgroundJob> result;
    for (const BackgroundJob& job : *jobs)
        if (isWaking(job.type) && (job.status == "running" || job.status == "pending"))
            result.push_back(job);
    return result;
}

std::vector<BackgroundJob> awaited(const std::vector<BackgroundJob>& jobs,
                                   const std::set<std::string>& carried) {
    std::vector<BackgroundJob> result;
    for (const BackgroundJob& job : jobs)
        if (!(isShellLike(job.type) && carried.contains(job.id))) result.push_back(job);
    return result;
}

double idleWindow(const std::vector<BackgroundJob>& jobs) {
    return anyNotShellLike(jobs) ? agentIdle : shellIdle;
}

std::string label(const std::vector<BackgroundJob>& jobs) {
    const std::string n = std::to_string(jobs.size());
    if (anyNotShellLike(jobs)) return "Ajanlar çalışıyor \u00B7 " + n;
    return "Arka planda " + n + " iş";
}

std::string counts(const std::vector<BackgroundJob>& jobs) {
    std::map<std::string, std::size_t> groups;
    for (const BackgroundJob& job : jobs) {
        std::string key = job.type;
        std::replace(key.begin(), key.end(), ' ', '_');
        ++groups[key];
    }
    std::vector<std::string> texts;
    // The map orders bare keys, the sort below whole texts, and the two can differ: "a" comes
    // before "a-b", but "a-b=1" before "a=1".
    for (const auto& [key, count] : groups) texts.push_back(key + "=" + std::to_string(count));
    // UTF-8 byte order is code-point order.
    std::sort(texts.begin(), texts.end());
    std::string result;
    for (const std::string& text : texts) {
        if (!result.empty()) result += ' ';
        result += text;
    }
    return result;
}

bool asksUser(std::string_view reply) {
    static const Regex fenced("```[\\s\\S]*?```");
    static const Regex inlineCode("`[^`\\n]*`");
    static const Regex webAddress("https?://\\S+");
    static const Regex question("\\?(\\s|$|[\"\u201D\u2019)*_])");

    // Fences go first, since the inline pattern would otherwise pair up their backticks. Each
    // match becomes a space, so a question mark directly before code still has white space after
    // it and counts.
    std::string text = fenced.replaceAll(reply, " ");
    text = inlineCode.replaceAll(text, " ");
    // The match runs to the next white space, so a question mark attached to an address goes with
    // it.
    text = webAddress.replaceAll(text, " ");

    std::string kept;
    bool first = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line =
            std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!isStatusLine(line)) {
            if (!first) kept += '\n';
            kept += line;
            first = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return question.contains(kept);
}

}  // namespace pindle::BackgroundWork
