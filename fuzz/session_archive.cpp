// The session archive: any file content loads as the rows it holds that decode, which save and
// load back unchanged; when anything was left out, the bytes are kept aside exactly as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/SessionArchive.h"

using namespace pindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path folder = [] {
        auto made = fuzz::scratch() / "archive";
        // The archive is saved only into a folder nobody else may enter.
        Files::check(Files::makePrivateFolder(made));
        return made;
    }();
    fuzz::empty(folder);
    const std::filesystem::path file = folder / "sessions.json";
    fuzz::writeFile(file, bytes);

    const std::vector<ArchivedSession> rows = SessionArchive::load(file);
    const auto copy = fuzz::readFile(SessionArchive::unreadableCopy(file));
    // Bytes with a row or more left out are kept aside exactly as they were.
    if (copy) FUZZ_CHECK(*copy == std::string(bytes));
    if (!bytes.empty()) {
        // The rows that came back save and load again unchanged.
        const std::filesystem::path again = folder / "again.json";
        SessionArchive::save(rows, again);
        FUZZ_CHECK(SessionArchive::load(again) == rows);
        FUZZ_CHECK(!std::filesystem::exists(SessionArchive::unreadableCopy(again)));
    }
    // The file was only read.
    FUZZ_CHECK(fuzz::readFile(file) == std::string(bytes));

    // The same bytes as one of the Claude desktop application's session records.
    if (const auto row = SessionArchive::claude(bytes, Date{-1e300})) {
        FUZZ_CHECK(row->agent == Agent::claude && row->state == "Bitti");
        FUZZ_CHECK(std::isfinite(row->updated.seconds));
    }
    const nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (const auto date = SessionArchive::date(value)) FUZZ_CHECK(std::isfinite(date->seconds));
    return 0;
}
