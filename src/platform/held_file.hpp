// A downloaded file held open while it is checked and started, so that the bytes checked are the
// bytes that run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "result/result.hpp"

namespace tavlo::platform {

class HeldFile {
public:
    // Opens the regular file at `path` for reading and maps its bytes. A link in its place is
    // refused, never followed. On Windows nobody can write, rename or delete the file while it is
    // held; on Linux the caller keeps it in a folder that only the user can write.
    [[nodiscard]] static Result<HeldFile> open(const std::filesystem::path& path);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Unmaps the bytes and lets go of the file.
    ~HeldFile();

    [[nodiscard]] std::span<const unsigned char> bytes() const;

private:
    HeldFile() = default;
    void release();

    // The platform's handles: a file descriptor, or a file and a mapping HANDLE on Windows.
    std::intptr_t m_file = -1;
    std::intptr_t m_mapping = -1;
    const unsigned char* m_data = nullptr;
    std::uint64_t m_size = 0;
};

} // namespace tavlo::platform
