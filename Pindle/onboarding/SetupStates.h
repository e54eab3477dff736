#pragma once
#include <optional>
#include <string>
#include <utility>

namespace pindle {

// Whether a hook run reaches the app, as the last link probe found. Only a failure carries a
// text; the named constructors keep it empty otherwise, so equality is case plus text.
struct LinkState {
    enum class Kind { failed, unknown, checking, ok };

    Kind kind = Kind::unknown;
    std::string text;

    static LinkState failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static LinkState unknown() { return {Kind::unknown, {}}; }
    static LinkState checking() { return {Kind::checking, {}}; }
    static LinkState ok() { return {Kind::ok, {}}; }

    bool operator==(const LinkState&) const = default;
};

// Whether an agent's command-line tool is logged in, as the last login check found. `ok`
// may carry the account's plan (or a fixed remark), `failed` always carries its reason.
struct LoginState {
    enum class Kind { ok, failed, unknown, checking, signedOut, noTool };

    Kind kind = Kind::unknown;
    std::optional<std::string> text;

    static LoginState ok(std::optional<std::string> plan = std::nullopt) {
        return {Kind::ok, std::move(plan)};
    }
    static LoginState failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static LoginState unknown() { return {Kind::unknown, {}}; }
    static LoginState checking() { return {Kind::checking, {}}; }
    static LoginState signedOut() { return {Kind::signedOut, {}}; }
    static LoginState noTool() { return {Kind::noTool, {}}; }

    bool operator==(const LoginState&) const = default;
};

}  // namespace pindle
