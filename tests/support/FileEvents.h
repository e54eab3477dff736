#pragma once
// What happened to the files of one folder since the watch began, as inotify tells it: how often
// a file was opened, closed, or moved into place.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace pindle::test {

class FileEvents {
public:
    // Watches `folder` (which must exist) for the events of `mask` (IN_OPEN, IN_MOVED_TO, …).
    // inotify folds two alike events in a row into one: each is watched with the event that
    // comes between two of them (a close between opens, the temporary name moved away between
    // two files moved into place), so that every one counts.
    FileEvents(const std::filesystem::path& folder, std::uint32_t mask)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        std::uint32_t watched = mask;
        if (mask & IN_OPEN) watched |= IN_CLOSE;
        if (mask & IN_CLOSE) watched |= IN_OPEN;
        if (mask & IN_MOVED_TO) watched |= IN_MOVED_FROM;
        if (mask & IN_MOVED_FROM) watched |= IN_MOVED_TO;
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), watched) < 0)
            throw std::runtime_error("cannot watch " + folder.string());
    }
    ~FileEvents() { ::close(fd_); }
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    // How many events of `mask` the file `name` had since the watch began.
    int count(const std::string& name, std::uint32_t mask) {
        read();
        int total = 0;
        for (const auto& [key, times] : seen_)
            if (key.first == name && (key.second & mask) != 0) total += times;
        return total;
    }

private:
    void read() {
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) ++seen_[{std::string(event->name), event->mask}];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
    }

    int fd_;
    std::map<std::pair<std::string, std::uint32_t>, int> seen_;
};

}  // namespace pindle::test
