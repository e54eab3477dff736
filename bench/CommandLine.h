/*
 * Reads a bench's arguments into a map once, on construction, and answers later lookups from that
 * map. The readers share one lookup: some report an absent name or fall back, the others demand a
 * value. Bad arguments, missing required values and unreadable ones all leave through one exit
 * with status 2, so callers need no error path.
 */
#pragma once
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "RivirOzid/Date.h"

namespace pindle::bench {

// "--name value" pairs; anything else, or a name not in `known`, ends the program with `usage`.
class CommandLine {
public:
    CommandLine(int argc, char** argv, const std::set<std::string>& known, const char* usage) : usage_(usage) {
        for (int i = 1; i < argc; i += 2) {
            const std::string name = argv[i];
            if (!name.starts_with("--") || !known.contains(name.substr(2)) || i + 1 >= argc) fail("unknown or incomplete " + name);
            // A name given twice keeps its last value.
            values_[name.substr(2)] = argv[i + 1];
        }
    }

    std::optional<std::string> optional(const std::string& name) const {
        const auto found = values_.find(name);
        return found == values_.end() ? std::nullopt : std::optional(found->second);
    }
    std::string text(const std::string& name) const {
        if (auto value = optional(name)) return *value;
        fail("missing --" + name);
    }
    Date date(const std::string& name) const {
        if (const auto date = parseISODate(text(name))) return *date;
        fail("--" + name + " is not an ISO 8601 date-time");
    }
    unsigned long long number(const std::string& name, unsigned long long fallback) const {
        const auto value = optional(name);
        if (!value) return fallback;
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value->c_str(), &end, 10);
        // strtoull stops at the first character it cannot use: "12x" leaves end at the x and
        // fails. An empty value would leave end on the terminator and pass as 0, so it is tested
        // apart.
        if (value->empty() || *end != '\0') fail("--" + name + " is not a number");
        return number;
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::fprintf(stderr, "%s\nusage: %s\n", why.c_str(), usage_);
        std::exit(2);
    }

private:
    const char* usage_;
    std::map<std::string, std::string> values_;
};

}  // namespace pindle::bench
