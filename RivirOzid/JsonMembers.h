#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A few members of a JSON file's top-level object, taken in one pass over its bytes whatever the
// file's size: the file is read a block at a time and only the wanted members' text is kept, so
// an agent's state file of hundreds of megabytes costs a block and those members.
namespace pindle::JsonMembers {

// Fed the document's bytes in any pieces, keeps the raw text of each wanted top-level member
// (the last one of a name that is given twice). Only the structure is followed (strings,
// escapes, nesting); the kept texts are for a real parser to read.
class Scanner {
public:
    // A member whose text passes `memberLimit` bytes is dropped.
    Scanner(std::vector<std::string> names, std::size_t memberLimit);

    void feed(std::string_view bytes);
    // The members found, once the top-level object has closed; nothing for a document that is
    // not an object or ends before its object does.
    std::optional<std::map<std::string, std::string>> finish() const;
    // The most bytes of member text held at once.
    std::size_t mostHeld() const { return mostHeld_; }

private:
    void take(char c);
    void valueStarts();
    void valueEnds();

    std::vector<std::string> names_;
    std::size_t memberLimit_;
    std::size_t longestName_ = 0;
    std::map<std::string, std::string> found_;

    enum class Top { before, inside, after, broken };
    Top top_ = Top::before;
    int depth_ = 0;  // of objects and arrays, the top-level object counted
    bool inString_ = false;
    bool escaped_ = false;
    bool expectKey_ = false;  // the next string at depth 1 is a member's name
    bool inKey_ = false;
    std::string key_;
    bool keyTooLong_ = false;
    bool inValue_ = false;  // between a depth-1 colon and the comma or brace after its value
    bool capturing_ = false;
    std::string value_;
    std::size_t mostHeld_ = 0;
};

struct FileScan {
    std::map<std::string, std::string> members;
    std::uint64_t bytesRead = 0;
    std::size_t mostHeld = 0;  // block and member text at once
};

inline constexpr std::size_t blockSize = 1 << 16;

// The wanted members of a regular file (through a symbolic link too), opened without waiting;
// nothing when it cannot be opened or read or holds no complete top-level object.
std::optional<FileScan> scanFile(const std::filesystem::path& file, std::vector<std::string> names,
                                 std::size_t memberLimit);

}  // namespace pindle::JsonMembers
