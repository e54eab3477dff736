#pragma once
// What this process holds, as /proc/self/status tells it.
#include <cstring>
#include <fstream>
#include <string>

namespace pindle::bench {

// A "VmRSS"/"VmHWM" figure of /proc/self/status in MB; 0 where there is none.
inline double statusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(key) && line.size() > std::strlen(key) && line[std::strlen(key)] == ':')
            return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
    return 0;
}

}  // namespace pindle::bench
