/*
 * Points descriptor 2 at a temporary file while a callable runs, then puts it back and returns
 * what the file holds.
 */
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace pindle::test {

// What `run` writes to standard error meanwhile.
template <typename Run>
std::string standardError(Run run) {
    TempDir dir;
    const std::filesystem::path file = dir / "stderr";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(into, 2);
    ::close(into);
    run();
    // Must come before descriptor 2 is switched back, or buffered text would miss the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return readFile(file);
}

}  // namespace pindle::test
