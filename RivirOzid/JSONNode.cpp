/*
 * Finds where each value of a JSON text begins and ends. A Scanner moves one position forward
 * through the text: value() skips whitespace, looks at the first byte and hands over to string(),
 * array() or object(), and the last two call value() again for what they hold. Each leaves the
 * position just after what it read, which gives value() the end of the range.
 */
#include "RivirOzid/JSONNode.h"

#include <nlohmann/json.hpp>

namespace pindle {

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    JSONNode value() {
        skipWhitespace();
        JSONNode node;
        node.range.start = pos_;
        if (atEnd()) {
            node.range.end = pos_;
            return node;
        }
        switch (text_[pos_]) {
            case '"':
                string();
                break;
            case '[':
                array(node);
                break;
            case '{':
                object(node);
                break;
            default:
                // A number, true, false or null has no closing mark, so it runs up to whitespace,
                // a comma or a closing bracket.
                while (!atEnd() && !isWhitespace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != ']' &&
                       text_[pos_] != '}')
                    ++pos_;
        }
        node.range.end = pos_;
        return node;
    }

private:
    static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool atEnd() const { return pos_ >= text_.size(); }
    bool at(char c) const { return !atEnd() && text_[pos_] == c; }
    void step() {
        if (!atEnd()) ++pos_;
    }
    void skipWhitespace() {
        while (!atEnd() && isWhitespace(text_[pos_])) ++pos_;
    }

    void string() {
        step();
        while (!atEnd()) {
            const char c = text_[pos_];
            if (c == '\\') {
                // Steps over the escaped character too, so \" does not end the string; min keeps a
                // lone final backslash from passing the end of the text.
                pos_ = std::min(pos_ + 2, text_.size());
            } else {
                ++pos_;
                if (c == '"') return;
            }
        }
    }

    void array(JSONNode& node) {
        step();
        skipWhitespace();
        while (!atEnd() && !at(']')) {
            node.elements.push_back(value());
            skipWhitespace();
            if (!at(',')) break;
            step();
            skipWhitespace();
        }
        step();
    }

    void object(JSONNode& node) {
        // The step skips "{" on the first round and "," on later ones. In {"a":1} the key token is
        // bytes 1 to 4, the next step passes the colon, the value's range is 5 to 6, and the last
        // step makes the object's range 0 to 7.
        do {
            step();
            skipWhitespace();
            if (atEnd() || at('}')) break;
            const std::size_t keyStart = pos_;
            string();
            std::string key = decodeKey(text_.substr(keyStart, pos_ - keyStart));
            skipWhitespace();
            step();
            node.members.emplace_back(std::move(key), value());
            skipWhitespace();
        } while (at(','));
        step();
    }

    static std::string decodeKey(std::string_view token) {
        try {
            auto decoded = nlohmann::json::parse(token);
            if (decoded.is_string()) return decoded.get<std::string>();
        } catch (const nlohmann::json::exception&) {
        }
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

JSONNode::JSONNode() = default;

JSONNode JSONNode::scan(std::string_view text) { return Scanner(text).value(); }

// Null when no key matches, and also for arrays and scalars, which have no members. The pointer
// leads into this node, so it must not outlive it.
const JSONNode* JSONNode::member(std::string_view key) const {
    for (const auto& [name, node] : members)
        if (name == key) return &node;
    return nullptr;
}

}  // namespace pindle
