#include "RivirOzid/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace pindle::JsonText {

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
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

void write(std::string& out, const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: out += "null"; break;
        case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Type::number_integer: appendChars(out, value.get<std::int64_t>()); break;
        case Type::number_unsigned: appendChars(out, value.get<std::uint64_t>()); break;
        case Type::number_float: writeDouble(out, value.get<double>()); break;
        case Type::string: writeString(out, value.get_ref<const std::string&>()); break;
        case Type::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                write(out, element);
            }
            out += ']';
            break;
        }
        case Type::object: {
            // The object map orders its keys by std::string comparison, which is byte-wise
            // on unsigned bytes: exactly the ascending order wanted.
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                writeString(out, key);
                out += ':';
                write(out, member);
            }
            out += '}';
            break;
        }
        case Type::binary:
        case Type::discarded:
            throw std::invalid_argument("value has no JSON form");
    }
}

}  // namespace

std::string writeSorted(const nlohmann::json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace pindle::JsonText
