// Claude Code's and Codex's hook configuration: any bytes of the user's file either are refused
// with nothing written, or take this system's entries and give them back, every other byte
// kept as it was.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/Agent.h"
#include "RivirOzid/ConfigFile.h"
#include "RivirOzid/HookInstaller.h"

using namespace pindle;

namespace {

const HookInstaller installer("/home/dev/Library/Application Support/Pindle/bin/pindle-hook");

bool isJsonObject(const std::string& text) {
    try {
        return ConfigFile::parseStrict(text).is_object();
    } catch (const std::exception&) {
        return false;
    }
}

// The text functions alone.
void splice(std::string_view bytes, Agent agent) {
    std::string installed;
    try {
        installed = installer.installing(bytes, agent);
    } catch (const std::exception&) {
        return;
    }
    FUZZ_CHECK(isJsonObject(installed));
    FUZZ_CHECK(installed.find("pindle-hook") != std::string::npos);
    // Installing twice gives the same bytes: earlier entries never double up.
    FUZZ_CHECK(installer.installing(installed, agent) == installed);
    // Removal keeps the event keys, so only the file path (with its one-time copy) gives the
    // user's very bytes back; the text alone must stay valid and settle.
    const std::string removed = HookInstaller::removing(installed);
    FUZZ_CHECK(isJsonObject(removed));
    FUZZ_CHECK(HookInstaller::removing(removed) == removed);
    FUZZ_CHECK(installer.installing(removed, agent) == installed);
}

// The same through the file, as the setup does it.
void files(std::string_view bytes, Agent agent) {
    const std::filesystem::path folder = fuzz::scratch() / "config";
    std::filesystem::create_directories(folder);
    fuzz::empty(folder);
    const std::filesystem::path file = folder / "settings.json";
    fuzz::writeFile(file, bytes);

    try {
        installer.apply(file, agent, true);
    } catch (const std::exception&) {
        // Refused: nothing written, nothing added beside the file.
        FUZZ_CHECK(fuzz::readFile(file) == std::string(bytes));
        FUZZ_CHECK(fuzz::namesIn(folder) == std::set<std::string>{"settings.json"});
        return;
    }
    const auto installed = fuzz::readFile(file);
    FUZZ_CHECK(installed && isJsonObject(*installed));
    installer.apply(file, agent, false);
    const auto removed = fuzz::readFile(file);
    FUZZ_CHECK(removed && isJsonObject(*removed));
    // The user's bytes come back exactly, less any entries of ours they already held.
    FUZZ_CHECK(*removed == HookInstaller::removing(bytes));
    FUZZ_CHECK(!std::filesystem::exists(HookInstaller::originalCopy(file)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    for (Agent agent : {Agent::claude, Agent::codex}) splice(bytes, agent);
    // The file path is the same for both agents; take turns to keep the runs quick.
    files(bytes, size % 2 ? Agent::claude : Agent::codex);
    return 0;
}
