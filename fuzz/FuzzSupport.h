#pragma once
// Shared by the fuzz targets: a check that stops the run with a message, and one scratch
// folder per process for the targets that read files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace pindle::fuzz {

// A broken property is a finding: abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// A fresh folder under the system's temporary folder, made once per process and removed at
// exit. HOME points into it too, so no reader ever looks at the real home folder.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        // Memory-backed when the machine has it: the writers under test flush every file.
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path base = ::access(shm.c_str(), W_OK) == 0
                                               ? shm
                                               : std::filesystem::temp_directory_path(error);
        std::string pattern = (base / "pindle-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::filesystem::path made = pattern;
        std::filesystem::create_directories(made / "home");
        ::setenv("HOME", (made / "home").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        });
        return made;
    }();
    return folder;
}

// Replaces the file's content with exactly these bytes.
inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(::close(fd) == 0);
}

// Removes everything inside the folder, keeping the folder.
inline void empty(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// The names of the entries of a folder.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// Every path below the folder with its size, so a check can see that a reader wrote nothing.
inline std::set<std::pair<std::string, std::uintmax_t>> snapshot(const std::filesystem::path& folder) {
    std::set<std::pair<std::string, std::uintmax_t>> entries;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        entries.emplace(it->path().string(), size);
    }
    return entries;
}

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view bytesOf(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace pindle::fuzz
