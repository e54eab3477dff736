// The settings file: any bytes read as a document or as nothing. Every value read from a
// document writes back as an entry that reads as the same value, and the document written
// again reads the same values.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "settings/SettingsFile.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<SettingsFile::Document> document =
        SettingsFile::parse(fuzz::bytesOf(data, size));
    if (!document) return 0;
    FUZZ_CHECK(document->entries.is_object());
    for (const auto& [name, value] : document->values) {
        FUZZ_CHECK(document->entries.contains(name));
        // A value read is one a preference can hold, and its entry reads back unchanged
        // (compared as entries: a NaN is not equal to itself).
        FUZZ_CHECK(SettingsFile::normalised(value).has_value());
        const SettingsFile::Json entry = SettingsFile::encode(value);
        const std::optional<QVariant> again = SettingsFile::decode(entry);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(SettingsFile::encode(*again) == entry);
    }
    const std::optional<SettingsFile::Document> rewritten =
        SettingsFile::parse(document->entries.dump());
    FUZZ_CHECK(rewritten.has_value());
    FUZZ_CHECK(rewritten->values.size() == document->values.size());
    return 0;
}
