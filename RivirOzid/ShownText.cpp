#include "RivirOzid/ShownText.h"

#include <cstdio>

#include <utf8proc.h>

#include "RivirOzid/Text.h"

namespace pindle::ShownText {

namespace {

constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popIsolate = "\u2069";

void appendPlaceholder(std::string& out, char32_t c) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\u27EAU+%04X\u27EB", static_cast<unsigned>(c));
    out += buffer;
}

bool isC1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// Appends the mark of a control character (not tab, not line feed); false when `c` is none.
// The escape that starts terminal commands is named; the Control Pictures (␛) would be
// clearer still but are an unreadable speck at the panel's sizes, where fonts have them.
bool appendControlMark(std::string& out, char32_t c) {
    if (c == 0x1B) {
        out += "\u27EAESC\u27EB";
        return true;
    }
    if (c < 0x20 || c == 0x7F || isC1(c) || c == 0x2028 || c == 0x2029) {
        appendPlaceholder(out, c);
        return true;
    }
    return false;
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

// Shared by code() and plain(): tab and line feed kept, CR LF as a line feed, every other
// control marked; bidirectional controls marked or dropped.
std::string shown(std::string_view bytes, bool markBidi) {
    std::string out;
    out.reserve(bytes.size());
    bool pendingReturn = false;
    forEachCodePoint(bytes, [&](char32_t c, std::string_view sequence) {
        if (pendingReturn && c != '\n') appendControlMark(out, '\r');
        pendingReturn = c == '\r';
        if (pendingReturn) return;
        if (c == '\t' || c == '\n') {
            out.append(sequence);
        } else if (isBidiControl(c)) {
            if (markBidi) appendPlaceholder(out, c);
        } else if (!appendControlMark(out, c)) {
            out.append(sequence);
        }
    });
    if (pendingReturn) appendControlMark(out, '\r');
    return out;
}

bool isRightToLeft(char32_t c) {
    const auto bidi = utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->bidi_class;
    return bidi == UTF8PROC_BIDI_CLASS_R || bidi == UTF8PROC_BIDI_CLASS_AL || bidi == UTF8PROC_BIDI_CLASS_AN;
}

bool isBlank(std::string_view line) {
    bool blank = true;
    forEachCodePoint(line, [&](char32_t c, std::string_view) { blank = blank && Text::isWhitespace(c); });
    return blank;
}

}  // namespace

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string code(std::string_view bytes) { return shown(bytes, true); }

std::string plain(std::string_view bytes) { return shown(bytes, false); }

std::string isolated(std::string_view bytes) {
    std::string out = plain(bytes);
    bool rightToLeft = false;
    forEachCodePoint(out, [&](char32_t c, std::string_view) { rightToLeft = rightToLeft || isRightToLeft(c); });
    if (!rightToLeft) return out;
    return std::string(firstStrongIsolate) + out + std::string(popIsolate);
}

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
