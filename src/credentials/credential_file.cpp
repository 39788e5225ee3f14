// Bounded reading of the small credential files.
#include "credentials/credential_file.hpp"

#include "platform/regular_file.hpp"

namespace tavlo::credentials {

std::optional<std::string> read_credential_file(const std::filesystem::path& path, std::size_t limit) {
    auto content = platform::read_regular_file(path, limit);
    if (!content)
        return std::nullopt;
    return std::move(*content);
}

} // namespace tavlo::credentials
