#pragma once
#include <string>
#include <string_view>

// Outside text (an agent's tool names, commands, folders, titles and messages, a feed's notes)
// made safe to show: nothing in it may reorder or hide what the user reads around it or in it.
// Bidirectional controls would reorder the line ("Trojan Source"), terminal escapes and other
// control characters would reach the text layout. Pure; bytes that are not UTF-8 read as
// U+FFFD.
namespace pindle::ShownText {

// The explicit bidirectional formatting characters: ALM (U+061C), LRM and RLM (U+200E, U+200F),
// the embeddings, overrides and their pop (U+202A to U+202E) and the isolates (U+2066 to
// U+2069).
bool isBidiControl(char32_t codePoint);

// For code and commands, where every character counts: each bidirectional control, control
// character (C0 but tab and line feed, DEL, C1) and line or paragraph separator shows as a
// marked placeholder such as "⟪U+202E⟫", ESC as "⟪ESC⟫". CR LF reads as a line feed.
std::string code(std::string_view bytes);

// For names and messages: bidirectional controls are dropped, and escapes and other control
// characters are marked as in code(); tab and line feed stay.
std::string plain(std::string_view bytes);

// plain(), set in a first-strong isolate (U+2068 … U+2069) when it holds right-to-left
// letters or Arabic digits, so that it cannot reorder the text it is placed in. Text
// without them cannot move anything around it and is returned as plain() gives it.
std::string isolated(std::string_view bytes);

// Each run of blank lines (empty or white space only) as one empty line, so that a long
// run of them cannot push what follows out of sight.
std::string collapsedBlankLines(std::string_view text);

}  // namespace pindle::ShownText
