// Atomic file replacement, JSON state files and tolerant removal.
#include "storage/state_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_replace.hpp"
#include "storage/app_paths.hpp"

namespace tavlo::storage {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    // Only a root or an empty path has no parent; a bare file name lies in the current folder.
    if (target.empty() || !target.has_filename())
        return failure("The destination directory is invalid.");
    std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return failure(file_error("Could not create", parent, error));
    }
    return platform::replace_file_atomically(target, bytes);
}

template <typename Json>
static Status write_state(const std::filesystem::path& target, const Json& record) {
    auto text = json::to_compact(record);
    if (!text)
        return failure(fmt::format("Could not encode state: {}", text.error()));
    return write_file_atomically(target, *text);
}

Status write_json_state_file(const std::filesystem::path& target, const json::OrderedJson& record) {
    return write_state(target, record);
}

Status write_json_state_file(const std::filesystem::path& target, const nlohmann::json& value) {
    return write_state(target, value);
}

Status remove_file_if_present(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return failure(file_error("Could not remove", path, EISDIR));
    if (::unlink(path.c_str()) != 0)
        return failure(file_error("Could not remove", path, errno));
    return {};
}

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);
    std::string content;
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            return std::unexpected(saved);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return content;
}

} // namespace tavlo::storage
