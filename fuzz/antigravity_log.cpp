// Antigravity's write-ahead logs: any log laid over any database file keeps to the limit, and a
// log too short to have a header changes nothing.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "RivirOzid/AntigravityConversation.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes say where the database file ends and its log begins.
    if (size < 2) return 0;
    const std::string_view bytes = fuzz::bytesOf(data + 2, size - 2);
    const std::size_t split = std::min<std::size_t>(bytes.size(), data[0] << 8 | data[1]);
    const std::string database(bytes.substr(0, split));
    const std::string_view log = bytes.substr(split);
    const std::optional<std::string> laid = AntigravityConversation::withLog(database, log);
    if (laid) FUZZ_CHECK(laid->size() <= AntigravityConversation::databaseLimit);
    if (log.size() < 32) FUZZ_CHECK(laid == database);
    return 0;
}
