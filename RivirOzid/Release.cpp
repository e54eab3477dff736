#include "RivirOzid/Release.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "RivirOzid/Text.h"

namespace pindle::ReleaseFeed {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Two or three runs of ASCII digits joined by single dots, and nothing else.
bool isVersionText(std::string_view text) {
    int numbers = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == start) return false;
        ++numbers;
        if (i == text.size()) break;
        if (text[i] != '.') return false;
        ++i;
    }
    return numbers == 2 || numbers == 3;
}

// A note without any character that begins with a line break (a CR LF pair is one such
// character), cut to its first 160 characters.
std::string cleanNote(std::string_view note) {
    std::string kept;
    std::size_t count = 0;
    for (std::string_view character : Text::characters(note)) {
        if (Text::isLineBreak(Text::firstCodePoint(character))) continue;
        if (count == maxNoteCharacters) break;
        kept.append(character);
        ++count;
    }
    return kept;
}

}  // namespace

std::optional<Release> validate(std::string_view body) {
    if (body.size() >= maxBytes) return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto surum = document.find("surum");
    const auto yapi = document.find("yapi");
    const auto notlar = document.find("notlar");
    if (surum == document.end() || !surum->is_string()) return std::nullopt;
    if (yapi == document.end() || !yapi->is_number_integer()) return std::nullopt;
    if (notlar == document.end() || !notlar->is_array()) return std::nullopt;
    for (const nlohmann::json& note : *notlar)
        if (!note.is_string()) return std::nullopt;

    // A build too large even for 64 bits is out of range all the same.
    if (yapi->is_number_unsigned() && yapi->get<std::uint64_t>() > std::uint64_t(maxBuild))
        return std::nullopt;
    const std::int64_t build = yapi->get<std::int64_t>();
    if (build < minBuild || build > maxBuild) return std::nullopt;

    Release release;
    release.surum = surum->get<std::string>();
    if (!isVersionText(release.surum)) return std::nullopt;
    release.yapi = build;
    // An emptied note is dropped, not replaced by a later one.
    for (std::size_t i = 0; i < notlar->size() && i < maxNotes; ++i) {
        std::string note = cleanNote((*notlar)[i].get_ref<const std::string&>());
        if (!note.empty()) release.notlar.push_back(std::move(note));
    }
    return release;
}

std::optional<std::int64_t> buildNumber(std::string_view text) {
    // from_chars reads an optional minus sign but no plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || !isDigit(text.front())) return std::nullopt;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

}  // namespace pindle::ReleaseFeed
