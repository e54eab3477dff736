#include "RivirOzid/JsonText.h"

#include <nlohmann/json.hpp>

#include "RivirOzid/Text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace pindle::JsonText {

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const Text::Utf8Span span = Text::utf8SequenceAt(s, i);
    return span.complete ? span.length : 0;
}

void writeString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(s, i);
            if (length == 0) throw std::invalid_argument("JSON string is not valid UTF-8");
            out.append(s.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

template <typename T>
void appendChars(std::string& out, T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Integral values within the 64-bit signed range are written as integers; everything else in
// the shortest text that reads back to the same double, in plain decimal notation unless the
// decimal exponent is below -4 or at least 17 (then "1e-05", "1e+300").
void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("JSON number is not finite");
    if (value == std::trunc(value) && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0) {
        appendChars(out, static_cast<std::int64_t>(value));
        return;
    }
    char buffer[64];
    const auto scientific =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(scientific.ptr - buffer));
    const auto e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    if (exponent < -4 || exponent >= 17) {
        out.append(text);
        return;
    }
    const auto fixed =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, fixed.ptr);
}

// What is still to be written: a value, an object key (written with its colon), or a single
// punctuation byte.
using Pending = std::variant<const nlohmann::json*, const std::string*, char>;

// Works through an explicit stack rather than recursion: a value read from outside may be
// nested deeper than any call stack could follow.
void write(std::string& out, const nlohmann::json& root) {
    using Type = nlohmann::json::value_t;
    std::vector<Pending> pending{&root};
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        if (const char* punctuation = std::get_if<char>(&item)) {
            out += *punctuation;
            continue;
        }
        if (const std::string* const* key = std::get_if<const std::string*>(&item)) {
            writeString(out, **key);
            out += ':';
            continue;
        }
        const nlohmann::json& value = *std::get<const nlohmann::json*>(item);
        switch (value.type()) {
            case Type::null: out += "null"; break;
            case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
            case Type::number_integer: appendChars(out, value.get<std::int64_t>()); break;
            case Type::number_unsigned: appendChars(out, value.get<std::uint64_t>()); break;
            case Type::number_float: writeDouble(out, value.get<double>()); break;
            case Type::string: writeString(out, value.get_ref<const std::string&>()); break;
            case Type::array: {
                // Pushed last to first, so that they come off the stack in order.
                const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
                out += '[';
                pending.push_back(']');
                for (std::size_t i = elements.size(); i-- > 0;) {
                    pending.push_back(&elements[i]);
                    if (i > 0) pending.push_back(',');
                }
                break;
            }
            case Type::object: {
                // The object map orders its keys by std::string comparison, which is byte-wise
                // on unsigned bytes: exactly the ascending order wanted.
                const auto& members = value.get_ref<const nlohmann::json::object_t&>();
                out += '{';
                pending.push_back('}');
                for (auto it = members.rbegin(); it != members.rend(); ++it) {
                    pending.push_back(&it->second);
                    pending.push_back(&it->first);
                    if (std::next(it) != members.rend()) pending.push_back(',');
                }
                break;
            }
            case Type::binary:
            case Type::discarded:
                throw std::invalid_argument("value has no JSON form");
        }
    }
}

}  // namespace

std::string writeSorted(const nlohmann::json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace pindle::JsonText
