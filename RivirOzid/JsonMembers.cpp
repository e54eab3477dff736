/*
 * Follows a JSON document one byte at a time as a small state machine. scanFile reads blocks and
 * passes them to feed, which hands bytes to take; take tracks strings, escapes and depth, and
 * calls valueStarts at a depth-1 colon and valueEnds at the comma or brace that closes the value.
 * All progress lives in fields, so a block may end inside a name or an escape. finish gives its
 * answer from the state after the last byte fed.
 */
#include "RivirOzid/JsonMembers.h"

#include <algorithm>

#include "RivirOzid/Files.h"

namespace pindle::JsonMembers {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes of a UTF-8 byte order mark, which may come before the document.
bool isOrderMark(char c) { return c == '\xEF' || c == '\xBB' || c == '\xBF'; }

}  // namespace

Scanner::Scanner(std::vector<std::string> names, std::size_t memberLimit)
    : names_(std::move(names)), memberLimit_(memberLimit) {
    for (const std::string& name : names_) longestName_ = std::max(longestName_, name.size());
}

void Scanner::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The bulk of a big file is string text nobody wants: skip to its next quote or escape.
        if (inString_ && !escaped_ && !inKey_ && !capturing_) {
            // An escaped byte has to reach take: were the n of "\n" skipped here, escaped_ would
            // stay set and the closing quote would count as escaped.
            const std::size_t next = bytes.find_first_of("\"\\", i);
            if (next == std::string_view::npos) return;
            i = next;
        }
        take(bytes[i++]);
    }
}

void Scanner::take(char c) {
    if (top_ == Top::before) {
        if (c == '{') {
            top_ = Top::inside;
            depth_ = 1;
            expectKey_ = true;
        } else if (!isBlank(c) && !isOrderMark(c)) {
            top_ = Top::broken;
        }
        return;
    }
    if (top_ == Top::after) {
        if (!isBlank(c)) top_ = Top::broken;
        return;
    }
    if (top_ == Top::broken) return;

    // Keeps the delimiters out of the text: the colon turns capturing on and the comma or brace
    // turns it off, so neither is stored. From "a": 1, the kept text is " 1", leading blank
    // included.
    const bool wasCapturing = capturing_;
    if (inString_) {
        if (escaped_) {
            escaped_ = false;
        } else if (c == '\\') {
            escaped_ = true;
        } else if (c == '"') {
            inString_ = false;
            inKey_ = false;
        } else if (inKey_) {
            // Without the flag, a name one byte longer than the longest wanted one would be cut to
            // a false match.
            if (key_.size() < longestName_)
                key_.push_back(c);
            else
                keyTooLong_ = true;
        }
        if (inKey_ && escaped_) keyTooLong_ = true;  // an escaped name is never one of ours
    } else if (c == '"') {
        inString_ = true;
        if (depth_ == 1 && expectKey_) {
            inKey_ = true;
            expectKey_ = false;
            key_.clear();
            keyTooLong_ = false;
        }
    } else if (c == '{' || c == '[') {
        ++depth_;
    } else if (c == '}' || c == ']') {
        if (depth_ == 1) {
            if (inValue_) valueEnds();
            depth_ = 0;
            top_ = c == '}' ? Top::after : Top::broken;
        } else {
            --depth_;
        }
    } else if (depth_ == 1 && c == ':') {
        valueStarts();
    } else if (depth_ == 1 && c == ',') {
        if (inValue_) valueEnds();
        expectKey_ = true;
    }
    if (!wasCapturing || !capturing_) return;
    value_.push_back(c);
    // A text of exactly memberLimit_ bytes is kept. Past it, an earlier value of the same name
    // goes too, so a stale one is not reported as the last.
    if (value_.size() > memberLimit_) {
        capturing_ = false;
        value_.clear();
        value_.shrink_to_fit();
        found_.erase(key_);
    }
    mostHeld_ = std::max(mostHeld_, value_.size());
}

void Scanner::valueStarts() {
    inValue_ = true;
    capturing_ = !keyTooLong_ && std::find(names_.begin(), names_.end(), key_) != names_.end();
    value_.clear();
}

void Scanner::valueEnds() {
    // key_ still holds this member's name, as a new name can begin only after the comma.
    if (capturing_) found_[key_] = std::move(value_);
    inValue_ = false;
    capturing_ = false;
    value_.clear();
}

std::optional<std::map<std::string, std::string>> Scanner::finish() const {
    if (top_ != Top::after) return std::nullopt;
    return found_;
}

std::optional<FileScan> scanFile(const std::filesystem::path& file, std::vector<std::string> names,
                                 std::size_t memberLimit) {
    const Files::Input input(file, Files::Links::follow);
    if (!input.isOpen()) return std::nullopt;
    Scanner scanner(std::move(names), memberLimit);
    FileScan scan;
    std::string block;
    block.reserve(blockSize);
    while (true) {
        block.clear();
        if (!input.readUpTo(blockSize, block)) return std::nullopt;
        // An empty block after a successful read is taken as the end of the file.
        if (block.empty()) break;
        scan.bytesRead += block.size();
        scanner.feed(block);
    }
    std::optional<std::map<std::string, std::string>> members = scanner.finish();
    if (!members) return std::nullopt;
    scan.members = std::move(*members);
    scan.mostHeld = blockSize + scanner.mostHeld();
    return scan;
}

}  // namespace pindle::JsonMembers
