/*
 * Works out Turkish case suffixes from a word's last letters. The word is turned into lower-case
 * code points; its last vowel sets the suffix's vowel, and its final letter decides on a buffer
 * consonant or a hardened t. The app's name and the strip are put in front of suffixes made this
 * way, so changing either constant changes its endings too.
 */
#include "RivirOzid/AppName.h"

#include <algorithm>
#include <vector>

#include <utf8proc.h>

namespace pindle::AppName {

namespace {

// Decoding stops at the first bytes that are not valid UTF-8 and keeps the letters before them, so
// the suffix then follows the last letter that was read.
std::vector<char32_t> letters(std::string_view word) {
    std::vector<char32_t> result;
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(word.data());
    const auto size = static_cast<utf8proc_ssize_t>(word.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t letter = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &letter);
        if (length <= 0) break;
        result.push_back(static_cast<char32_t>(utf8proc_tolower(letter)));
        at += length;
    }
    return result;
}

bool among(char32_t letter, std::u32string_view set) { return set.find(letter) != std::u32string_view::npos; }

const std::u32string_view vowels = U"aeıioöuü";
const std::u32string_view frontVowels = U"eiöü";
const std::u32string_view roundedVowels = U"oöuü";
// "Fıstıkçı şahap": after these a suffix's d is said, and written, t.
const std::u32string_view voiceless = U"fstkçşhp";

}  // namespace

std::string suffix(std::string_view word, Case grammaticalCase) {
    const std::vector<char32_t> all = letters(word);
    const auto lastVowel = std::find_if(all.rbegin(), all.rend(), [](char32_t c) { return among(c, vowels); });
    // A word with no vowel, the empty one included, takes its suffixes as if its last vowel were
    // e.
    const char32_t vowel = lastVowel == all.rend() ? U'e' : *lastVowel;
    const bool front = among(vowel, frontVowels);
    const bool rounded = among(vowel, roundedVowels);
    const bool endsInVowel = !all.empty() && among(all.back(), vowels);
    const bool hard = !all.empty() && among(all.back(), voiceless);

    // The a/e suffixes depend on frontness alone, the others on rounding too. "Kitap" in the
    // locative has a as its last vowel and ends in p, giving "ta".
    const std::string wide = front ? "e" : "a";
    const std::string narrow = front ? (rounded ? "ü" : "i") : (rounded ? "u" : "ı");
    switch (grammaticalCase) {
        case Case::genitive: return (endsInVowel ? "n" : "") + narrow + "n";
        case Case::dative: return (endsInVowel ? "y" : "") + wide;
        case Case::accusative: return (endsInVowel ? "y" : "") + narrow;
        case Case::locative: return (hard ? "t" : "d") + wide;
        case Case::ablative: return (hard ? "t" : "d") + wide + "n";
    }
    return {};
}

std::string named(Case grammaticalCase) {
    return std::string(name) + "\u2019" + suffix(name, grammaticalCase);
}

std::string stripIn(Case grammaticalCase) { return std::string(strip) + suffix(strip, grammaticalCase); }

}  // namespace pindle::AppName
