/*
 * Appends tags and values to one byte string, each call returning the writer so that fields can be
 * chained. A nested message is built in a second writer, whose finished bytes are copied in as a
 * length-prefixed field.
 */
#pragma once
#include <cstdint>
#include <string>

namespace pindle::test {

// Builds protocol-buffer wire bytes field by field, for fixtures of readers that decode them.
class ProtoWriter {
public:
    ProtoWriter& varint(std::uint64_t field, std::uint64_t value) {
        rawVarint(field << 3);
        return rawVarint(value);
    }
    ProtoWriter& text(std::uint64_t field, const std::string& bytes) {
        // The low three bits of a tag hold the wire type, so field 1 with type 2 gives 0x0a.
        rawVarint(field << 3 | 2);
        rawVarint(bytes.size());
        bytes_ += bytes;
        return *this;
    }
    ProtoWriter& message(std::uint64_t field, const ProtoWriter& inner) { return text(field, inner.bytes()); }
    ProtoWriter& fixed64(std::uint64_t field) {
        rawVarint(field << 3 | 1);
        bytes_.append(8, '\x7f');
        return *this;
    }
    ProtoWriter& fixed32(std::uint64_t field) {
        rawVarint(field << 3 | 5);
        bytes_.append(4, '\x7f');
        return *this;
    }
    // Bytes as they are, for damaged input.
    ProtoWriter& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // Seven bits go into each byte, lowest first, with 0x80 set while more remain: 300 becomes
    // 0xac 0x02. Zero still takes one byte.
    ProtoWriter& rawVarint(std::uint64_t value) {
        do {
            const auto low = static_cast<char>(value & 0x7f);
            value >>= 7;
            bytes_ += static_cast<char>(low | (value ? 0x80 : 0));
        } while (value);
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace pindle::test
