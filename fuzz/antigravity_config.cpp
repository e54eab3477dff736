// Antigravity's hook file: any bytes are either refused with nothing written, or take this
// system's group and give it back, every other key kept.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "RivirOzid/AntigravityHooks.h"
#include "RivirOzid/ConfigFile.h"

using namespace pindle;

namespace {

// Each input goes through two checks: splice calls the string functions directly, and files
// repeats the round trip on a real hooks.json in the scratch folder. In both, an exception while
// installing counts as a refusal and ends that check early. Otherwise the group is put in and
// taken out again, and what remains is compared as JSON with the input less key.
const std::string helper = "/home/dev/Library/Application Support/Pindle/bin/pindle-hook";
const std::string key(AntigravityHooks::name);

// For text the code under test produced, so a parse failure is a finding, not a refusal. A string
// literal is never null, so the negated one below always fails the check and prints its words.
nlohmann::json parsed(const std::string& text) {
    try {
        return ConfigFile::parseStrict(text);
    } catch (const std::exception&) {
        FUZZ_CHECK(!"the written file is not JSON");
    }
    return {};
}

void splice(std::string_view bytes) {
    std::string installed;
    try {
        installed = AntigravityHooks::installing(bytes, helper);
    } catch (const std::exception&) {
        return;
    }
    // Outside the try on purpose: input that installing accepted must parse here too, or the
    // exception ends the run.
    nlohmann::json original = ConfigFile::parseObjectOrEmpty(bytes);
    const nlohmann::json withGroup = parsed(installed);
    FUZZ_CHECK(withGroup.is_object());
    FUZZ_CHECK(withGroup.at(key) == AntigravityHooks::entry(helper));
    const std::string removed = AntigravityHooks::removing(installed);
    // Compared as text, and against the raw input, which may already hold the group.
    FUZZ_CHECK(removed == AntigravityHooks::removing(bytes));
    original.erase(key);
    FUZZ_CHECK(parsed(removed) == original);
}

void files(std::string_view bytes) {
    const std::filesystem::path folder = fuzz::scratch() / "config";
    std::filesystem::create_directories(folder);
    // The folder outlives each input, so leftovers would upset the name check below.
    fuzz::empty(folder);
    const std::filesystem::path file = folder / "hooks.json";
    fuzz::writeFile(file, bytes);

    try {
        AntigravityHooks::apply(file, helper, true);
    } catch (const std::exception&) {
        FUZZ_CHECK(fuzz::readFile(file) == std::string(bytes));
        FUZZ_CHECK(fuzz::namesIn(folder) == std::set<std::string>{"hooks.json"});
        return;
    }
    FUZZ_CHECK(AntigravityHooks::isInstalled(file));
    AntigravityHooks::apply(file, helper, false);
    const auto removed = fuzz::readFile(file);
    FUZZ_CHECK(removed.has_value());
    FUZZ_CHECK(!AntigravityHooks::isInstalled(file));
    nlohmann::json original = ConfigFile::parseObjectOrEmpty(bytes);
    original.erase(key);
    // JSON equality ignores whitespace and key order, so only the content has to survive.
    FUZZ_CHECK(parsed(*removed) == original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    splice(bytes);
    files(bytes);
    return 0;
}
