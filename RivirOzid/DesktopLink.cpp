/*
 * Turns a session id into a link by escaping it and appending it to a fixed prefix; an empty id
 * leaves the bare prefix.
 */
#include "RivirOzid/DesktopLink.h"

namespace pindle::DesktopLink {

std::string percentEncoded(std::string_view id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    // Unsigned, so a byte of 0x80 or more shifts to an index from 8 to 15, not a negative one.
    for (const unsigned char byte : id) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out += static_cast<char>(byte);
        } else {
            // "%" is itself escaped, so an id holding "%2F" comes out as "%252F".
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string claudeSession(std::string_view desktopID) {
    return "claude://code/continue?session=" + percentEncoded(desktopID);
}

std::string codexThread(std::string_view sessionID) {
    return "codex://threads/" + percentEncoded(sessionID);
}

}  // namespace pindle::DesktopLink
