#include "RivirOzid/TranscriptTitles.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/Files.h"
#include "RivirOzid/SessionMetadata.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Where each line of `bytes` (read from `offset` on) ends, the way AgentFiles::lines splits:
// at a line feed that follows no carriage return.
template <typename Each>
void eachLine(std::string_view bytes, Each each) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r')) continue;
        each(start, bytes.substr(start, i - start), i + 1);
        start = i + 1;
    }
    if (start < bytes.size()) each(start, bytes.substr(start), std::string_view::npos);
}

// The last `count` bytes of `first` followed by `second`.
std::string lastBytes(std::string_view first, std::string_view second, std::size_t count) {
    if (second.size() >= count) return std::string(second.substr(second.size() - count));
    first = first.substr(first.size() - std::min(first.size(), count - second.size()));
    return std::string(first) + std::string(second);
}

}  // namespace

std::optional<std::string> TranscriptTitles::read(const std::string& transcript) {
    if (transcript.empty()) return std::nullopt;
    const Files::Input input(transcript, Files::Links::follow);
    struct stat info {};
    if (!input.isOpen() || ::fstat(input.fd(), &info) != 0) return std::nullopt;
    const std::uint64_t size = input.size();

    std::optional<State> before;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (const auto found = files_.find(transcript); found != files_.end()) before = found->second;
    }
    if (before && before->device == info.st_dev && before->inode == info.st_ino && before->size == size &&
        sameTime(before->modified, info.st_mtim))
        return before->title;

    State state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = size;
    state.modified = info.st_mtim;
    const std::uint64_t windowStart = size > tailBytes ? size - tailBytes : 0;
    std::uint64_t from = windowStart;
    // A file that only grew is read on from its last whole line; what came before and still lies
    // in the window was read already. One rewritten in place to a larger size looks the same
    // but for the bytes before that line's end.
    std::uint64_t checked = 0;
    if (before && before->device == info.st_dev && before->inode == info.st_ino && before->size < size &&
        before->linesEnd >= windowStart) {
        checked = before->beforeEnd.size();
        if (input.holdsAt(before->linesEnd - checked, before->beforeEnd)) {
            from = before->linesEnd;
            if (before->whole && before->whole->start >= windowStart) state.whole = before->whole;
            state.beforeEnd = before->beforeEnd;
        }
    }
    state.linesEnd = from;

    std::string bytes;
    if (::lseek(input.fd(), static_cast<off_t>(from), SEEK_SET) < 0 ||
        !input.readUpTo(static_cast<std::size_t>(size - from), bytes))
        return std::nullopt;

    std::optional<TitleLine> last = state.whole;
    eachLine(bytes, [&](std::size_t start, std::string_view line, std::size_t end) {
        // The repair never makes up the bytes a title line needs, so the rest need not be repaired.
        const bool mayBeTitle = line.find("custom-title") != std::string_view::npos ||
                                line.find('\\') != std::string_view::npos;
        if (mayBeTitle)
            if (std::optional<TitleResolver::CustomTitleLine> found = TitleResolver::customTitleLine(Text::repairUtf8(line)))
                last = TitleLine{from + start, std::move(found->title)};
        if (end == std::string_view::npos) return;
        state.whole = last;
        state.linesEnd = from + end;
    });
    state.title = last ? last->title : std::nullopt;
    state.beforeEnd = lastBytes(state.beforeEnd, std::string_view(bytes).substr(0, state.linesEnd - from), checkBytes);

    const std::lock_guard<std::mutex> guard(lock_);
    bytesRead_ += checked + bytes.size();
    files_[transcript] = state;
    return state.title;
}

std::optional<std::string> TranscriptTitles::known(const std::string& transcript) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = files_.find(transcript);
    return found == files_.end() ? std::nullopt : found->second.title;
}

std::uint64_t TranscriptTitles::bytesRead() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return bytesRead_;
}

}  // namespace pindle
