/*
 * Turns the lines between the app and the hook into JSON and back, and decides which events wait
 * for the user. Text read from the wire passes the nesting check, the parse and the type checks in
 * that order, and a failure at any of them gives nothing. The holding rules stand apart from the
 * wire format: awaited() sorts an event by the answer it needs, and isHeld() narrows that by agent
 * and run.
 */
#include "RivirOzid/BridgeProtocol.h"

#include <nlohmann/json.hpp>

#include <utility>

#include <utf8proc.h>

#include "RivirOzid/BoundedJson.h"
#include "RivirOzid/HookEvent.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

// The optional fields start absent, so a kind that sets none, such as close, is written as its
// "kind" alone.
BridgeReply ofKind(ReplyKind kind) {
    BridgeReply line;
    line.kind = kind;
    return line;
}

// Missing and null read as absent; any other type than the expected one fails.
bool optionalString(const nlohmann::json& json, const char* key, std::optional<std::string>& out) {
    auto it = json.find(key);
    // `out` is left alone here, so the field stays absent as ofKind() made it.
    if (it == json.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::string_view wireName(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::ready: return "ready";
        case ReplyKind::output: return "output";
        case ReplyKind::reply: return "reply";
        case ReplyKind::close: return "close";
        case ReplyKind::printed: return "printed";
    }
    return "close";
}

std::optional<ReplyKind> replyKindFromWire(std::string_view name) {
    // Reading goes through wireName(), so each spelling is kept in one place. A kind left out of
    // this list could be written but not read back.
    for (ReplyKind kind : {ReplyKind::ready, ReplyKind::output, ReplyKind::reply, ReplyKind::close,
                           ReplyKind::printed})
        if (wireName(kind) == name) return kind;
    return std::nullopt;
}

BridgeReply BridgeReply::ready(double seconds) {
    BridgeReply line = ofKind(ReplyKind::ready);
    line.seconds = seconds;
    return line;
}

BridgeReply BridgeReply::output(std::string json) {
    BridgeReply line = ofKind(ReplyKind::output);
    line.outputJSON = std::move(json);
    return line;
}

BridgeReply BridgeReply::reply(std::string text, std::optional<std::string> claudeMode) {
    BridgeReply line = ofKind(ReplyKind::reply);
    line.text = std::move(text);
    line.claudeMode = std::move(claudeMode);
    return line;
}

BridgeReply BridgeReply::close() {
    return ofKind(ReplyKind::close);
}

BridgeReply BridgeReply::printed() {
    return ofKind(ReplyKind::printed);
}

nlohmann::json toJson(const BridgeReply& reply) {
    nlohmann::json json = nlohmann::json::object();
    json["kind"] = wireName(reply.kind);
    if (reply.seconds) json["seconds"] = *reply.seconds;
    if (reply.text) json["text"] = *reply.text;
    if (reply.outputJSON) json["outputJSON"] = *reply.outputJSON;
    if (reply.claudeMode) json["claudeMode"] = *reply.claudeMode;
    return json;
}

std::optional<BridgeReply> bridgeReplyFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto kind = json.find("kind");
    if (kind == json.end() || !kind->is_string()) return std::nullopt;
    const std::optional<ReplyKind> known = replyKindFromWire(kind->get_ref<const std::string&>());
    if (!known) return std::nullopt;
    // Fields are not matched against the kind: a "ready" without "seconds" decodes with seconds
    // absent, so a reader must test a field before using it.
    BridgeReply reply = ofKind(*known);
    if (auto seconds = json.find("seconds"); seconds != json.end() && !seconds->is_null()) {
        if (!seconds->is_number()) return std::nullopt;
        reply.seconds = seconds->get<double>();
    }
    if (!optionalString(json, "text", reply.text) ||
        !optionalString(json, "outputJSON", reply.outputJSON) ||
        !optionalString(json, "claudeMode", reply.claudeMode))
        return std::nullopt;
    return reply;
}

std::optional<BridgeReply> bridgeReplyFromJsonText(std::string_view text) {
    if (!BoundedJson::nestingWithin(text, BoundedJson::inputDepth)) return std::nullopt;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return bridgeReplyFromJson(json);
}

namespace Bridge {

Awaited awaited(const HookEvent& event) {
    if (event.event == "PermissionRequest") return Awaited::decision;
    if (event.event == "PreToolUse" && event.toolName == "AskUserQuestion")
        return Awaited::decision;
    if (event.event == "Stop") return Awaited::reply;
    return Awaited::nothing;
}

bool isHeld(const HookEvent& event, const std::function<bool()>& claudeRepliesElsewhere) {
    if (event.isRun()) return false;
    switch (awaited(event)) {
        case Awaited::nothing: return false;
        case Awaited::decision:
            // A decision that is not a permission request comes from the question tool, which is
            // held for Claude alone.
            return event.event == "PermissionRequest" || event.agent == Agent::claude;
        case Awaited::reply:
            // The order of the tests matters: the function is called only for a Claude stop and
            // once it is known to be set, as calling an empty std::function throws. When it
            // answers true for such a stop, all three tests are false and the stop is not held.
            return event.agent != Agent::claude || !claudeRepliesElsewhere ||
                   !claudeRepliesElsewhere();
    }
    return false;
}

bool isBlankReply(std::string_view text) {
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto size = static_cast<utf8proc_ssize_t>(text.size());
    // An empty text never enters the loop and counts as blank; the first character that is not
    // white space settles the answer as false.
    for (utf8proc_ssize_t pos = 0; pos < size;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
        if (n <= 0) return false;
        if (!Text::isWhitespace(static_cast<char32_t>(cp))) return false;
        pos += n;
    }
    return true;
}

}  // namespace Bridge
}  // namespace pindle
