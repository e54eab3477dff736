#pragma once
#include <string>
#include <vector>

namespace pindle::test {

// The strings as the null-terminated array of C strings that exec-style calls take (argv,
// envp); the strings must outlive it.
inline std::vector<char*> execArray(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace pindle::test
