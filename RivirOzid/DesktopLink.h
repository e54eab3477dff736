#pragma once
#include <string>
#include <string_view>

// The links that open a session in the Claude and Codex desktop apps. Ids come from the agents'
// input, so they go into a link byte by byte, keeping only the characters that mean the same
// everywhere in a URL: no id can add a path, query or fragment of its own.
namespace pindle::DesktopLink {

// Every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX" (upper-case hex).
std::string percentEncoded(std::string_view id);

// "claude://code/continue?session=" and the desktop id, encoded.
std::string claudeSession(std::string_view desktopID);
// "codex://threads/" and the session id, encoded.
std::string codexThread(std::string_view sessionID);

}  // namespace pindle::DesktopLink
