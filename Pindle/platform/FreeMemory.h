#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pindle {

// Memory freed after big one-off work (an agent's settings file of tens of megabytes parsed
// whole) stays with the C allocator, which hands back only what lies at the top of its heap;
// this returns every free page of every arena to the system.
void giveBackFreeMemory();

// The same after work on these files, when one of them is big enough for it to matter: after
// small ones the allocator is left as it is.
void giveBackFreeMemoryAfter(const std::vector<std::filesystem::path>& files);
inline constexpr std::uintmax_t bigFileBytes = 1 << 20;

}  // namespace pindle
