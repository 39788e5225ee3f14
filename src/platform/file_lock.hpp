// An exclusive lock shared by every process of the user: a lock file held while the object lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace tavlo::platform {

class FileLock {
public:
    // Waits until this holder has the lock of the file at `path`, which is created when missing
    // (its folder must exist) and never removed. Two holders exclude each other whether they are in
    // one process or in two. Anything at the path but a regular file is refused, without waiting.
    [[nodiscard]] static std::expected<FileLock, std::error_code> acquire(const std::filesystem::path& path);
    // As acquire, but waits at most about `limit` while another holder has the lock; then fails
    // with std::errc::timed_out.
    [[nodiscard]] static std::expected<FileLock, std::error_code>
    acquire_within(const std::filesystem::path& path, std::chrono::milliseconds limit);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Releases the lock.
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}

    // The platform's handle (a file descriptor here, a HANDLE on Windows); -1 when there is none.
    std::intptr_t m_handle = -1;
};

} // namespace tavlo::platform
