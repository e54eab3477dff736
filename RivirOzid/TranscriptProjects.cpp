/*
 * Works out a transcript's project by passing its lines to ProjectName::scanLine, up to a byte
 * limit, and remembers per path how far it got. A later read of the same file resumes after the
 * last whole line, or returns the stored answer if that is settled or the size is unchanged. The
 * lock covers only the copy taken of the stored state and the final store, so file reading never
 * holds up other callers.
 */
#include "RivirOzid/TranscriptProjects.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/Files.h"

namespace pindle {

namespace {

bool decided(const ProjectName::Scan& scan) { return scan.kind != ProjectName::Scan::Kind::unknown; }

}  // namespace

TranscriptProjects::Result TranscriptProjects::read(const std::string& transcript) {
    using ProjectName::Scan;
    if (transcript.empty()) return {Scan::unknown(), 0};
    const Files::Input input(transcript, Files::Links::follow);
    struct stat info {};
    if (!input.isOpen() || ::fstat(input.fd(), &info) != 0) return {Scan::unknown(), 0};
    const std::uint64_t size = input.size();
    const auto device = static_cast<std::uint64_t>(info.st_dev);
    const auto inode = static_cast<std::uint64_t>(info.st_ino);

    std::optional<State> before;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (const auto found = files_.find(transcript); found != files_.end()) before = found->second;
    }
    // Device and inode tell whether the path still names the same file; one put in its place
    // starts from nothing.
    const bool sameFile = before && before->device == device && before->inode == inode;
    // A decision is final for the file, and an undecided file that kept its size has nothing new.
    if (sameFile && (decided(before->scan) || before->size == size)) return {before->scan, size};

    State state;
    state.device = device;
    state.inode = inode;
    state.size = size;
    std::uint64_t checked = 0;
    // A file now shorter than what was already scanned was cut, so it is read from the start.
    if (sameFile && before->linesEnd <= size) {
        checked = before->beforeEnd.size();
        // The saved tail must still stand just before the resume point; otherwise the file was
        // rewritten in place and `linesEnd` stays zero. The tail is never longer than `linesEnd`,
        // so the subtraction cannot wrap.
        if (input.holdsAt(before->linesEnd - checked, before->beforeEnd)) {
            state.linesEnd = before->linesEnd;
            state.beforeEnd = before->beforeEnd;
            state.snapshotSeen = before->snapshotSeen;
        }
    }

    const std::uint64_t from = state.linesEnd;
    const std::uint64_t until = std::min<std::uint64_t>(size, ProjectName::scanLimit);
    std::string bytes;
    // A failed seek or read returns without storing anything, so the next call tries again from
    // the same point.
    if (from < until && (::lseek(input.fd(), static_cast<off_t>(from), SEEK_SET) < 0 ||
                         !input.readUpTo(static_cast<std::size_t>(until - from), bytes)))
        return {before ? before->scan : Scan::unknown(), size};
    // The limit ends the last piece as if it were a whole line, as a scan of the head does.
    const bool atLimit = from + bytes.size() >= ProjectName::scanLimit;

    std::optional<Scan> found;
    std::size_t start = 0;
    std::size_t wholeEnd = 0;
    while (start < bytes.size() && !found) {
        std::size_t end = bytes.find('\n', start);
        const bool whole = end != std::string::npos;
        if (!whole && !atLimit) break;  // looked at once it is whole
        if (!whole) end = bytes.size();
        const Scan line = ProjectName::scanLine(std::string_view(bytes).substr(start, end - start));
        if (line.kind == Scan::Kind::project) found = line;
        // Does not end the loop: a project on a later line of this read still wins.
        if (line.kind == Scan::Kind::none) state.snapshotSeen = true;
        start = end + 1;
        // An unterminated last piece puts `start` one past the bytes, hence the min. For "a\nbc"
        // below the limit this stays 2, and "bc" is read again next time.
        wholeEnd = std::min(start, bytes.size());
    }
    state.linesEnd = from + wholeEnd;
    const std::string_view kept = std::string_view(bytes).substr(0, wholeEnd);
    // Keeps the last `checkBytes` bytes before `linesEnd`. A short read is joined to the old tail:
    // were the limit 5, "abc" and "de\n" would leave "bcde\n".
    if (kept.size() >= checkBytes)
        state.beforeEnd = std::string(kept.substr(kept.size() - checkBytes));
    else
        state.beforeEnd = (state.beforeEnd + std::string(kept)).substr(
            state.beforeEnd.size() + kept.size() > checkBytes ? state.beforeEnd.size() + kept.size() - checkBytes : 0);

    if (found)
        state.scan = *found;
    else if (state.snapshotSeen || atLimit)
        state.scan = Scan::none();  // a file that filled the limit without one is not looked at again
    else
        state.scan = Scan::unknown();

    const std::lock_guard<std::mutex> guard(lock_);
    bytesRead_ += checked + bytes.size();
    // Stored even while undecided, since the next call needs the size and the resume point.
    files_[transcript] = state;
    return {state.scan, size};
}

std::uint64_t TranscriptProjects::bytesRead() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return bytesRead_;
}

}  // namespace pindle
