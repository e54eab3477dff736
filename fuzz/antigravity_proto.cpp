// Antigravity's protocol-buffer blobs: decoding any bytes keeps to the input, and every
// accessor answers from the decoded fields.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "RivirOzid/AntigravityConversation.h"
#include "RivirOzid/Text.h"

using namespace pindle;

// Decodes the input once, checks the raw field list, then asks the accessors for field numbers 1
// to 20, whether or not the input holds them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const Proto proto(bytes);
    std::size_t carried = 0;
    for (const Proto::Field& field : proto.fields) {
        FUZZ_CHECK(field.number >= 1);
        FUZZ_CHECK(field.value.has_value() != field.bytes.has_value());
        if (field.bytes) {
            carried += field.bytes->size();
            FUZZ_CHECK(bytes.find(*field.bytes) != std::string_view::npos);
        }
    }
    // Payloads may not count the same input twice: from 10 bytes, payloads of 4 and 5 pass, but 6
    // and 5 fail even though each is found in the input.
    FUZZ_CHECK(carried <= size);
    for (std::int64_t number = 1; number <= 20; ++number) {
        if (const auto text = proto.text(number)) FUZZ_CHECK(Text::isValidUtf8(*text));
        for (const Proto& inner : proto.messages(number)) FUZZ_CHECK(inner.fields.size() <= size);
        (void)proto.varint(number);
        (void)proto.message(number);
    }
    return 0;
}
