// Desktop entries of other programs' applications: any bytes give, for a key, either nothing or
// one trimmed line that the entry holds.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "RivirOzid/AppIdentity.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    for (const char* key : {"Icon", "Exec", "Name"}) {
        const std::optional<std::string> value = AppIdentity::entryValueIn(bytes, key);
        if (!value) continue;
        FUZZ_CHECK(value->find('\n') == std::string::npos);
        FUZZ_CHECK(bytes.find(*value) != std::string_view::npos);
        FUZZ_CHECK(value->empty() || (value->front() != ' ' && value->back() != ' '));
    }
    return 0;
}
