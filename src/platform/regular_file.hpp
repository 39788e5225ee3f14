// Reading files that must be regular files: opened without waiting, checked on the open handle and
// read only up to a bound, so a FIFO, a device or a huge file planted at a path cannot hold up or
// exhaust the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace tavlo::platform {

// One open regular file, read by offset. Closed when destroyed.
class RegularFile {
public:
    // Opens the file at `path` (links followed) for reading. The open never waits: a FIFO does not
    // block for a writer. Anything but a regular file, judged on the open handle, is refused with
    // std::errc::invalid_argument (std::errc::is_a_directory for a folder); an open that fails gives
    // the system's error (std::errc::no_such_file_or_directory for a missing file).
    [[nodiscard]] static std::expected<RegularFile, std::error_code> open(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The size the file had when it was opened.
    [[nodiscard]] std::uint64_t size() const { return m_size; }

    // Reads up to buffer.size() bytes from `offset`; gives how many were read, 0 at the end.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                                      std::span<char> buffer) const;

private:
    RegularFile(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_size(size) {}

    // The platform's handle (a file descriptor here, a HANDLE on Windows); -1 when there is none.
    std::intptr_t m_handle = -1;
    std::uint64_t m_size = 0;
};

// The whole content of the regular file at `path` when it holds at most `limit` bytes. Fails like
// RegularFile::open, with the system's error of a failed read, and with std::errc::file_too_large
// for a longer file; at most limit + 1 bytes are read, whatever size the file claims, and the
// buffer grows with what actually arrives.
[[nodiscard]] std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                            std::size_t limit);

} // namespace tavlo::platform
