#include "RivirOzid/ShownText.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <utf8proc.h>

#include "RivirOzid/Text.h"

namespace pindle::ShownText {

namespace {

constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popIsolate = "\u2069";

bool isC1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// The controls that plain() marks (and code() with the rest): C0 but tab and line feed, DEL,
// C1, and the line and paragraph separators.
bool isControlMark(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || isC1(c) || c == 0x2028 || c == 0x2029;
}

// A tag character that spells a printable ASCII character.
bool isSpellingTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// One mark for a run of characters that need one. The escape that starts terminal commands is
// named; the Control Pictures (␛) would be clearer still but are an unreadable speck at the
// panel's sizes, where fonts have them.
void appendRun(std::string& out, const std::vector<char32_t>& run) {
    out += "\u27EA";
    for (std::size_t i = 0; i < run.size();) {
        if (i > 0) out += ' ';
        if (isSpellingTag(run[i])) {
            out += "gizli \"";
            for (; i < run.size() && isSpellingTag(run[i]); ++i) out += static_cast<char>(run[i] - 0xE0000);
            out += '"';
            continue;
        }
        const char32_t c = run[i];
        std::size_t n = 0;
        for (; i < run.size() && run[i] == c; ++i) ++n;
        char buffer[40];
        if (c == 0x1B)
            std::snprintf(buffer, sizeof buffer, "ESC");
        else
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
        out += buffer;
        if (n > 1) out += "\u00D7" + std::to_string(n);
    }
    out += "\u27EB";
}

// Calls `visit(codePoint, bytes)` for each code point; an invalid sequence is U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view bytes, Visit visit) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Text::Utf8Span span = Text::utf8SequenceAt(bytes, i);
        const std::string_view sequence = bytes.substr(i, span.length);
        i += span.length;
        if (span.complete)
            visit(Text::firstCodePoint(sequence), sequence);
        else
            visit(U'\uFFFD', replacementUtf8);
    }
}

// Shared by code() and plain(): tab and line feed kept, CR LF as a line feed, each run of
// characters to mark as one mark. Code marks every character needsMark() names; plain text
// drops the bidirectional controls and marks the other controls only.
std::string shown(std::string_view bytes, bool request) {
    std::string out;
    out.reserve(bytes.size());
    std::vector<char32_t> run;
    auto flush = [&] {
        if (run.empty()) return;
        appendRun(out, run);
        run.clear();
    };
    bool pendingReturn = false;
    std::size_t marks = 0;  // combining marks in a row
    forEachCodePoint(bytes, [&](char32_t c, std::string_view sequence) {
        if (pendingReturn && c != '\n') run.push_back('\r');
        pendingReturn = c == '\r';
        if (pendingReturn) {
            marks = 0;
            return;
        }
        // A control dropped from plain text parts no run of marks: they stand together after it.
        if (!request && isBidiControl(c)) return;
        marks = Text::isCombiningMark(c) ? marks + 1 : 0;
        const bool pastMarks = marks > Text::marksInARow;
        if (!request && pastMarks) return;
        // In a request a literal mark bracket is marked too, so that no text can pass for a mark.
        const bool bracket = c == 0x27EA || c == 0x27EB;
        if (request ? needsMark(c) || bracket || pastMarks : isControlMark(c)) {
            run.push_back(c);
            return;
        }
        flush();
        out.append(sequence);
    });
    if (pendingReturn) run.push_back('\r');
    flush();
    return out;
}

bool isRightToLeft(char32_t c) {
    const auto bidi = utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->bidi_class;
    return bidi == UTF8PROC_BIDI_CLASS_R || bidi == UTF8PROC_BIDI_CLASS_AL || bidi == UTF8PROC_BIDI_CLASS_AN;
}

bool holdsRightToLeft(std::string_view text) {
    bool rightToLeft = false;
    forEachCodePoint(text, [&](char32_t c, std::string_view) { rightToLeft = rightToLeft || isRightToLeft(c); });
    return rightToLeft;
}

std::string inIsolate(std::string text) {
    if (!holdsRightToLeft(text)) return text;
    return std::string(firstStrongIsolate) + text + std::string(popIsolate);
}

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property); }

struct CodePoint {
    char32_t c;
    std::string_view bytes;
};

// Whether the character at `i` draws as part of an emoji: a variation selector after an emoji
// character (a keycap's digit among them), or a joiner between a pictograph (with its selector
// or skin tone) and the next.
bool drawsWithEmoji(const std::vector<CodePoint>& points, std::size_t i) {
    const char32_t c = points[i].c;
    if (i == 0) return false;
    const char32_t before = points[i - 1].c;
    if (c == 0xFE0E || c == 0xFE0F) return has(before, UCHAR_EMOJI) || has(before, UCHAR_EXTENDED_PICTOGRAPHIC);
    if (c != 0x200D || i + 1 == points.size()) return false;
    const bool emojiBefore = has(before, UCHAR_EXTENDED_PICTOGRAPHIC) || has(before, UCHAR_EMOJI_MODIFIER) ||
                             (before == 0xFE0F && i >= 2 && has(points[i - 2].c, UCHAR_EXTENDED_PICTOGRAPHIC));
    return emojiBefore && has(points[i + 1].c, UCHAR_EXTENDED_PICTOGRAPHIC);
}

// The script a letter is written in; nothing for digits, punctuation, symbols and combining
// marks, which every script shares.
std::optional<UScriptCode> scriptOf(char32_t c) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &error);
    if (U_FAILURE(error) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN)
        return std::nullopt;
    return script;
}

// Whether the scripts are one writing: a single script, or Han with the scripts written beside
// it in Japanese, Korean or Chinese.
bool oneWriting(const std::map<UScriptCode, std::size_t>& scripts) {
    if (scripts.size() <= 1) return true;
    auto within = [&](std::initializer_list<UScriptCode> writing) {
        return std::all_of(scripts.begin(), scripts.end(), [&](const auto& entry) {
            return std::find(writing.begin(), writing.end(), entry.first) != writing.end();
        });
    };
    return within({USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA}) || within({USCRIPT_HAN, USCRIPT_HANGUL}) ||
           within({USCRIPT_HAN, USCRIPT_BOPOMOFO});
}

// For each code point, whether it is a letter outside the name's main script (the one most
// letters are in, the first of them on a tie), when the name mixes scripts.
std::vector<bool> foreignLetters(const std::vector<CodePoint>& points) {
    std::vector<std::optional<UScriptCode>> scripts;
    std::map<UScriptCode, std::size_t> counts;
    std::vector<UScriptCode> order;
    for (const CodePoint& point : points) {
        scripts.push_back(scriptOf(point.c));
        if (!scripts.back()) continue;
        if (counts[*scripts.back()]++ == 0) order.push_back(*scripts.back());
    }
    std::vector<bool> foreign(points.size(), false);
    if (oneWriting(counts)) return foreign;
    UScriptCode main = order.front();
    for (UScriptCode script : order)
        if (counts[script] > counts[main]) main = script;
    for (std::size_t i = 0; i < points.size(); ++i) foreign[i] = scripts[i] && *scripts[i] != main;
    return foreign;
}

// name(), with the letters of other scripts marked when `byScript`.
std::string named(std::string_view bytes, bool byScript) {
    std::vector<CodePoint> points;
    forEachCodePoint(bytes, [&](char32_t c, std::string_view sequence) { points.push_back({c, sequence}); });
    const std::vector<bool> foreign = byScript ? foreignLetters(points) : std::vector<bool>(points.size(), false);
    std::string out;
    out.reserve(bytes.size());
    std::vector<char32_t> run;
    std::size_t marks = 0;  // combining marks in a row
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i].c;
        marks = Text::isCombiningMark(c) ? marks + 1 : 0;
        const bool unseen = needsMark(c) || c == '\n' || c == '\t' || c == 0x27EA || c == 0x27EB ||
                            marks > Text::marksInARow;
        if ((unseen && !drawsWithEmoji(points, i)) || foreign[i]) {
            run.push_back(c);
            continue;
        }
        if (!run.empty()) appendRun(out, run);
        run.clear();
        out.append(points[i].bytes);
    }
    if (!run.empty()) appendRun(out, run);
    return out;
}

bool isBlank(std::string_view line) {
    bool blank = true;
    forEachCodePoint(line, [&](char32_t c, std::string_view) { blank = blank && Text::isWhitespace(c); });
    return blank;
}

}  // namespace

bool needsMark(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n') return false;
    // The braille blank is a symbol by its properties, but its glyph is empty by design.
    if (c == 0x2800) return true;
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR ||
           type == U_PARAGRAPH_SEPARATOR || u_isUWhiteSpace(static_cast<UChar32>(c)) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_VARIATION_SELECTOR);
}

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string code(std::string_view bytes) { return shown(bytes, true); }

std::string plain(std::string_view bytes) { return shown(bytes, false); }

std::string name(std::string_view bytes) { return named(bytes, false); }

std::string isolatedName(std::string_view bytes) { return inIsolate(name(bytes)); }

std::string toolName(std::string_view bytes) { return named(bytes, true); }

std::string isolatedToolName(std::string_view bytes) { return inIsolate(toolName(bytes)); }

std::string isolated(std::string_view bytes) { return inIsolate(plain(bytes)); }

std::string collapsedBlankLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool previousBlank = false;
    bool first = true;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        const bool blank = isBlank(line);
        if (!(blank && previousBlank)) {
            if (!first) out += '\n';
            if (!blank) out.append(line);
            first = false;
        }
        previousBlank = blank;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace pindle::ShownText
