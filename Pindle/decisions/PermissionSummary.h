#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// What the user reads before allowing or denying a tool: a symbol and a Turkish headline for
// the card's header, and the why, the what, the code or diff, the warnings and the input keys
// none of those show for its body, each ready to show (RivirOzid/ShownText.h: whatever of the
// agent's text cannot be seen as itself is marked; the names in the headline and the target,
// each one line, mark their line breaks too). Every key of the input is shown, listed among
// the others, or known to change nothing of what runs (the why, a time limit, a line range).
// A pure function of the tool's name, its input object and the raw input text; never fails.
namespace pindle {

struct PermissionSummary {
    std::string symbol;    // name of one of the panel's symbols
    std::string headline;  // ends in "istiyor"
    std::optional<std::string> detail;
    std::optional<std::string> target;
    std::optional<std::string> code;
    bool codeIsDiff = false;
    // What widens the request beyond its code: the sandbox turned off, a run in the
    // background, a replacement of every occurrence. One sentence each, in input order.
    std::vector<std::string> warnings = {};
    // "key: value" lines of the input keys the tool's own fields above do not show, so that
    // nothing that changes what runs is left out; keys in code point order.
    std::optional<std::string> others = {};

    bool operator==(const PermissionSummary&) const = default;

    // `input` is the parsed tool input (anything but an object counts as empty); `home` is
    // the user's home folder, written "~" in file targets.
    static PermissionSummary make(std::string_view toolName, const nlohmann::json& input,
                                  std::string_view rawInput, std::string_view home);
    // The key's value when it is a non-empty text.
    static std::optional<std::string> text(const nlohmann::json& input, std::string_view key);
    // One "key: value" line per key but those `skipping` names, keys in code point order;
    // every value whole.
    static std::optional<std::string> arguments(const nlohmann::json& input,
                                                const std::vector<std::string>& skipping);
};

// The tool input text as an object; anything else (broken JSON, another top level) is empty.
nlohmann::json parsedToolInput(std::string_view text);

}  // namespace pindle
