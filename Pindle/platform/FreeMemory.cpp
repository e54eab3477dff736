/*
 * Trims the C allocator's heap, either at once or only after work on a big file.
 */
#include "platform/FreeMemory.h"

#include <malloc.h>

namespace pindle {

void giveBackFreeMemory() { (void)::malloc_trim(0); }

void giveBackFreeMemoryAfter(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        // One trim covers the whole process, so the first file of at least 1,048,576 bytes ends
        // the search; unreadable sizes are skipped.
        if (!error && size >= bigFileBytes) return giveBackFreeMemory();
    }
}

}  // namespace pindle
