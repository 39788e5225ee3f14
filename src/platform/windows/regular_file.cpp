// Regular files on Windows: CreateFileW shared for reading, writing and deletion, the type judged on
// the open handle, reads at an offset with ReadFile.
#include "platform/regular_file.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/win32_error.hpp"

namespace tavlo::platform {

std::expected<RegularFile, std::error_code> RegularFile::open(const std::filesystem::path& path) {
    // A look before opening spares devices and pipes the open; the check on the handle counts.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(last_win32_error());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    Handle file(retry_sharing_violation([&] {
        return Handle(::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }));
    if (!file)
        return std::unexpected(last_win32_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return RegularFile(reinterpret_cast<std::intptr_t>(file.release()), size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : m_handle(other.m_handle), m_size(other.m_size) {
    other.m_handle = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_handle != -1)
            ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = other.m_handle;
        m_size = other.m_size;
        other.m_handle = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

std::expected<std::size_t, std::error_code> RegularFile::read_at(std::uint64_t offset,
                                                                 std::span<char> buffer) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer.data(), wanted, &got, &at)) {
        // Reading at or past the end is the end, not an error.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return std::unexpected(last_win32_error());
    }
    return static_cast<std::size_t>(got);
}

} // namespace tavlo::platform
