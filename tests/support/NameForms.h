#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pindle::test {

// The app's name as a Turkish text may carry it: bare, or with the suffix a name read as
// written and ending in "e" takes: after an apostrophe for the app ("Pindle’ye"), joined on for
// the strip's common name ("pindleye"). Every other word made of the name and letters after it
// ("Pindle’e", "Pindle’in", "pindlete", "Pindlei") is one no reader accepts; those are returned,
// in order. The name followed by anything else (an upper-case letter, "-", ".", "/") is part of
// a program's or a file's name and left alone.
inline std::vector<std::string> badNameForms(std::string_view text) {
    static constexpr std::array<std::string_view, 6> suffixes = {"nin", "ye", "yi", "de", "den", "ninkiler"};
    static constexpr std::string_view apostrophe = "\u2019";
    const auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    // Lower-case letters, the Turkish ones (two bytes in UTF-8: ç ğ ı ö ş ü) included.
    const auto letterAt = [&](std::size_t at) -> std::size_t {
        if (at >= text.size()) return 0;
        if (lower(static_cast<unsigned char>(text[at]))) return 1;
        static constexpr std::array<std::string_view, 6> turkish = {"ç", "ğ", "ı", "ö", "ş", "ü"};
        for (std::string_view letter : turkish)
            if (text.substr(at).starts_with(letter)) return letter.size();
        return 0;
    };
    const auto lettersFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (std::size_t length = letterAt(end)) end += length;
        return end;
    };
    std::vector<std::string> bad;
    for (std::size_t at = 0; at + 6 <= text.size(); ++at) {
        std::string word(text.substr(at, 6));
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(c | 0x20); });
        if (word != "pindle") continue;
        if (at > 0 && (letterAt(at - 1) || (text[at - 1] >= 'A' && text[at - 1] <= 'Z'))) continue;
        const bool proper = text[at] == 'P';
        std::size_t from = at + 6;
        bool marked = false;
        if (text.substr(from).starts_with(apostrophe) || text.substr(from).starts_with("'")) {
            marked = true;
            from += text[from] == '\'' ? 1 : apostrophe.size();
        }
        const std::size_t end = lettersFrom(from);
        if (end == from) {
            if (marked) bad.emplace_back(text.substr(at, from - at));
            continue;
        }
        const std::string_view suffix = text.substr(from, end - from);
        const bool known = std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
        // The app takes its suffix after an apostrophe, the strip's common name joined on.
        const bool fits = known && (marked ? proper && text[from - 1] != '\'' : !proper);
        if (!fits) bad.emplace_back(text.substr(at, end - at));
        at = end - 1;
    }
    return bad;
}

}  // namespace pindle::test
