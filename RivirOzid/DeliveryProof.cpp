/*
 * Decides whether a transcript holds a wanted message and whether a URL points at a wanted
 * session. Transcript checks repair the bytes once, split them at line feeds, parse each line as
 * its own JSON value and stop at the first match. The URL check first validates the syntax and
 * splits off path and query, and only then cuts these into pieces and percent-decodes each piece.
 * Both kinds of search run through the same piece walker, and user text and identity are compared
 * by the same normalising matcher. No state outlives a call.
 */
#include "RivirOzid/DeliveryProof.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/Text.h"

namespace pindle::DeliveryProof {

namespace {

using nlohmann::json;

// Canonical composition, so that precomposed and decomposed forms of a text compare equal.
// Nothing for text that is not valid UTF-8.
std::optional<std::string> composed(std::string_view text) {
    // Empty text composes to itself; returning here also keeps a possibly null data pointer away
    // from the library.
    if (text.empty()) return std::string();
    utf8proc_uint8_t* out = nullptr;
    // The length is passed explicitly and no null-termination option is set, so a zero byte inside
    // the text does not end it.
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &out,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative length is an error code; the library then leaves no buffer to free.
    if (length < 0) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    // utf8proc allocates the result with malloc, so it is released with free once copied.
    std::free(out);
    return result;
}

// Equality to one wanted text, normalised once.
class SameText {
public:
    explicit SameText(std::string_view wanted) : raw_(wanted), composed_(composed(wanted)) {}

    bool operator()(std::string_view other) const {
        // Identical bytes match without normalising, which also lets text that is not valid UTF-8
        // match itself.
        if (other == raw_) return true;
        // Wanted text with no composed form can match by bytes alone. Otherwise "e" plus U+0301
        // and the single U+00E9 both compose to the bytes C3 A9 and match.
        if (!composed_) return false;
        auto normal = composed(other);
        return normal && *normal == *composed_;
    }

private:
    std::string raw_;
    std::optional<std::string> composed_;
};

bool isText(const json& object, const char* key, std::string_view value) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// The pointer refers into `object`, so it is valid only while that value lives unchanged.
const json* objectAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// The "text" values of a content list of objects, joined with line feeds. Nothing when the
// content is no such list or holds no text at all: a message without text parts never
// stands for a reply.
std::optional<std::string> joinedTexts(const json& message) {
    auto content = message.find("content");
    if (content == message.end() || !content->is_array()) return std::nullopt;
    // A single element that is no object rejects the whole list, whereas an object without a
    // string "text" is merely skipped below.
    for (const json& element : *content)
        if (!element.is_object()) return std::nullopt;
    std::optional<std::string> joined;
    for (const json& element : *content) {
        auto text = element.find("text");
        if (text == element.end() || !text->is_string()) continue;
        // Only the first text found engages `joined`, so "a" and "b" give "a\nb", and a lone empty
        // text gives an empty string rather than nothing.
        if (joined)
            *joined += '\n';
        else
            joined.emplace();
        *joined += text->get_ref<const std::string&>();
    }
    return joined;
}

// The content may be a plain string or a list of parts. A string that differs falls through to
// joinedTexts, which gives nothing for it.
bool isClaudeUser(const json& line, const SameText& same) {
    if (!isText(line, "type", "user")) return false;
    const json* message = objectAt(line, "message");
    if (!message) return false;
    auto content = message->find("content");
    if (content != message->end() && content->is_string() &&
        same(content->get_ref<const std::string&>()))
        return true;
    auto joined = joinedTexts(*message);
    return joined && same(*joined);
}

bool isCodexUser(const json& line, const SameText& same) {
    if (!isText(line, "type", "response_item")) return false;
    const json* payload = objectAt(line, "payload");
    if (!payload || !isText(*payload, "role", "user")) return false;
    auto joined = joinedTexts(*payload);
    return joined && same(*joined);
}

// --- URLs (RFC 3986 syntax, checked strictly) ---

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isHostChar(char c) { return isUnreserved(c) || isSubDelim(c); }

// Every character allowed, and every "%" followed by two hex digits.
template <typename Allowed>
bool valid(std::string_view part, Allowed allowed) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '%') {
            // Both digits must lie inside the part: "%4" has size 2 and fails at i = 0, while
            // "%41" has size 3 and goes on. decoded() relies on this to index without checks.
            if (i + 2 >= part.size()) return false;
            if (!isHex(part[i + 1]) || !isHex(part[i + 2])) return false;
            i += 2;
        } else if (!allowed(part[i])) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme[0])) return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool validAuthority(std::string_view authority) {
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        if (!valid(authority.substr(0, at), isUserChar)) return false;
        // Only the first "@" ends the user part; a second one is left in the rest and fails there,
        // since neither host nor port allows it.
        authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        // `close == 1` is the empty literal "[]".
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : authority.substr(1, close - 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            port = after.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        if (!valid(authority.substr(0, colon), isHostChar)) return false;
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    // A second colon lands in the port and fails here: "h:1:2" leaves "1:2". An empty port passes.
    for (char c : port)
        if (!isDigit(c)) return false;
    return true;
}

// Both views point into the text given to parseUrl and are still percent-encoded.
struct UrlParts {
    std::string_view path;
    std::optional<std::string_view> query;
};

std::optional<UrlParts> parseUrl(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The fragment goes first, because a "?", "/" or ":" inside it must not be taken for a
    // delimiter of the URL.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        if (!valid(text.substr(hash + 1), isQueryChar)) return std::nullopt;
        text = text.substr(0, hash);
    }
    UrlParts parts;
    if (auto mark = text.find('?'); mark != std::string_view::npos) {
        // "a?" yields an empty query, distinct from no query at all.
        parts.query = text.substr(mark + 1);
        if (!valid(*parts.query, isQueryChar)) return std::nullopt;
        text = text.substr(0, mark);
    }
    // A colon before any slash ends the scheme; without a valid scheme it is no URL at all.
    if (auto colon = text.find(':'); colon != std::string_view::npos &&
                                     colon < text.find('/')) {
        if (!validScheme(text.substr(0, colon))) return std::nullopt;
        text.remove_prefix(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        auto slash = text.find('/');
        if (!validAuthority(text.substr(0, slash))) return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
    }
    if (!valid(text, isPathChar)) return std::nullopt;
    parts.path = text;
    return parts;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    // Setting bit 0x20 folds upper case to lower: "A" (0x41) becomes 0x61, giving 10. Only hex
    // digits may come in.
    return (c | 0x20) - 'a' + 10;
}

// Percent-decoding of a part already checked by `valid`.
std::string decoded(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '%') {
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Callers therefore split before decoding, so
            // that an encoded separator stays inside its piece.
            out += static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
            i += 2;
        } else {
            out += part[i];
        }
    }
    return out;
}

// Calls `visit` on each piece of `text` between separators.
template <typename Visit>
bool anyPiece(std::string_view text, char separator, Visit visit) {
    // Stops at the first piece accepted. The last piece is visited before the loop ends, and empty
    // ones are visited too: "a//b" gives "a", "" and "b".
    while (true) {
        auto at = text.find(separator);
        if (visit(text.substr(0, at))) return true;
        if (at == std::string_view::npos) return false;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

bool containsUser(std::string_view transcript, std::string_view text, Agent agent) {
    if (agent != Agent::claude && agent != Agent::codex) return false;
    // Kept in a named local because the line views handed to the visitor point into it.
    const std::string decodedText = Text::repairUtf8(transcript);
    const SameText same(text);
    return anyPiece(decodedText, '\n', [&](std::string_view line) {
        if (line.empty()) return false;
        json value = BoundedJson::parseInput(line);
        // A line that yields no object is passed over, and the search goes on with the next.
        if (value.is_discarded() || !value.is_object()) return false;
        return agent == Agent::claude ? isClaudeUser(value, same) : isCodexUser(value, same);
    });
}

bool containsAssistant(std::string_view transcript, Agent agent) {
    const std::string decodedText = Text::repairUtf8(transcript);
    return anyPiece(decodedText, '\n', [&](std::string_view line) {
        if (line.empty()) return false;
        const json value = BoundedJson::parseInput(line);
        if (!value.is_object()) return false;
        // Any agent other than claude is matched against the "response_item" shape.
        if (agent == Agent::claude) return isText(value, "type", "assistant");
        if (!isText(value, "type", "response_item")) return false;
        const auto payload = value.find("payload");
        return payload != value.end() && payload->is_object() &&
               isText(*payload, "role", "assistant");
    });
}

bool targetURL(std::string_view url, std::string_view identity) {
    // Without this, an empty "session=" item would match an empty identity.
    if (identity.empty()) return false;
    auto parts = parseUrl(url);
    if (!parts) return false;
    const SameText same(identity);
    if (anyPiece(parts->path, '/', [&](std::string_view segment) {
            return !segment.empty() && same(decoded(segment));
        }))
        return true;
    if (!parts->query) return false;
    return anyPiece(*parts->query, '&', [&](std::string_view item) {
        auto equals = item.find('=');
        if (equals == std::string_view::npos) return false;
        // The cut is at the first "=", so "session=a=b" has the value "a=b". The name is decoded
        // too, so "%73ession" counts, but it must then match byte for byte.
        return decoded(item.substr(0, equals)) == "session" &&
               same(decoded(item.substr(equals + 1)));
    });
}

}  // namespace pindle::DeliveryProof
