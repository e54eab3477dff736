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

// Whether a character in a request cannot be seen as itself, so it is shown as a mark: it
// draws nothing or looks like a plain space. Controls (but tab and line feed), format
// characters (bidirectional controls, zero-width spaces and joiners, tags), default ignorable
// code points (variation selectors, Hangul fillers), white space other than the plain space,
// and the braille blank.
bool needsMark(char32_t codePoint);

// For requests (commands, code, arguments and their keys), where every character counts and
// what is read must be what the tool gets: each run of characters that needsMark() shows as one
// placeholder naming them in order, a repeated one with its count: "⟪U+202E⟫",
// "⟪U+00A0×6000⟫", "⟪U+200B U+200C⟫", ESC as "ESC", and tag characters that spell ASCII as the
// text they hide: "⟪gizli "; rm -rf ~"⟫". The brackets themselves are marked where the request
// holds them, so that every "⟪" shown opens a mark. CR LF reads as a line feed. Combining marks
// past the 30th in a row (Text::marksInARow) are marked too: a letter that already carries
// thirty shows no more of them as themselves, and a long run would stall the text's layout.
std::string code(std::string_view bytes);

// For names and messages: bidirectional controls are dropped, and escapes and other control
// characters are marked as in code(); tab and line feed stay. Combining marks past the 30th in
// a row are dropped, as the hook drops them from a message.
std::string plain(std::string_view bytes);

// For names (a tool's and its server's, a folder's, a session's title) and the one-line targets
// shown beside them, where what the user reads must be all that is there: every character
// code() marks is marked, and line feeds and tabs too, as a name is one line that a break
// would lay out as another. Only inside an emoji do a joiner between two pictographs and a
// variation selector after one stay, as they draw with it. Nothing is dropped.
std::string name(std::string_view bytes);

// name(), set in a first-strong isolate when it holds right-to-left letters or Arabic digits,
// for a name that stands among other words.
std::string isolatedName(std::string_view bytes);

// For a tool's or its server's name, which the user tells from another by how it reads: name(),
// and when its letters mix scripts, each letter outside the script most of them are in is
// marked too, so that "gіthub" (a Cyrillic і) never reads as "github". Digits, punctuation
// and combining marks belong to no script; Han with kana, Hangul or Bopomofo is one writing.
std::string toolName(std::string_view bytes);

// toolName(), isolated as isolatedName() isolates.
std::string isolatedToolName(std::string_view bytes);

// plain(), set in a first-strong isolate (U+2068 … U+2069) when it holds right-to-left
// letters or Arabic digits, so that it cannot reorder the text it is placed in. Text
// without them cannot move anything around it and is returned as plain() gives it.
std::string isolated(std::string_view bytes);

// Each run of blank lines (empty or white space only) as one empty line, so that a long
// run of them cannot push what follows out of sight.
std::string collapsedBlankLines(std::string_view text);

}  // namespace pindle::ShownText
