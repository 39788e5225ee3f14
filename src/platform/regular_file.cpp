// Bounded reading of a whole regular file, on top of the platform's RegularFile.
#include "platform/regular_file.hpp"

#include <algorithm>
#include <new>

namespace tavlo::platform {

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t limit) {
    auto file = RegularFile::open(path);
    if (!file)
        return std::unexpected(file.error());
    const auto too_large = std::make_error_code(std::errc::file_too_large);
    if (file->size() > limit)
        return std::unexpected(too_large);
    // The size is only what the file claimed at the open; it may grow or shrink while it is read.
    // One byte beyond the limit is enough to tell a file that became too long.
    constexpr std::size_t min_growth = 64 * 1024;
    const std::size_t ceiling = limit == SIZE_MAX ? limit : limit + 1;
    try {
        std::string content(std::min<std::size_t>(static_cast<std::size_t>(file->size()) + 1, ceiling), '\0');
        std::size_t filled = 0;
        while (true) {
            if (filled == content.size()) {
                if (content.size() >= ceiling)
                    break;
                content.resize(std::min(ceiling, std::max(content.size() * 2, min_growth)));
            }
            auto got = file->read_at(filled, std::span(content.data() + filled, content.size() - filled));
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0)
                break;
            filled += *got;
        }
        if (filled > limit)
            return std::unexpected(too_large);
        content.resize(filled);
        return content;
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
}

} // namespace tavlo::platform
