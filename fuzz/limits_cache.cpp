// limits.json: any bytes read as the cache give readings that, written and read again, come
// back the same (problems aside, which are never read back).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "RivirOzid/LimitsCache.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LimitsCache::Readings readings = LimitsCache::decode(fuzz::bytesOf(data, size));
    for (const auto& [provider, limits] : readings) {
        FUZZ_CHECK(limits.asOf.has_value());
        FUZZ_CHECK(!limits.problem && !limits.hint);
    }
    const std::optional<std::string> written = LimitsCache::encode(readings);
    if (!written) return 0;
    LimitsCache::Readings kept;
    for (const auto& [provider, limits] : readings)
        if (limits.hasWindow()) kept.emplace(provider, limits);
    FUZZ_CHECK(LimitsCache::decode(*written) == kept);
    return 0;
}
