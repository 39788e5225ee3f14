// A file held open and mapped for reading on Windows: opened sharing reading only, so nobody can
// write, rename or delete it until it is let go, while a program can still be started from it.
#include "platform/held_file.hpp"

#include <windows.h>

#include "platform/system_error.hpp"

namespace tavlo::platform {

namespace {

HANDLE as_handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::string last_error_text() {
    return system_error_text(last_system_error());
}

} // namespace

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
    HeldFile held;
    // A reparse point (link or junction) in its place is opened itself and refused below.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure(last_error_text());
    held.m_file = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return failure(last_error_text());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return failure("not a regular file");
    held.m_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (held.m_size == 0)
        return held;
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        return failure(last_error_text());
    held.m_mapping = reinterpret_cast<std::intptr_t>(mapping);
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view)
        return failure(last_error_text());
    held.m_data = static_cast<const unsigned char*>(view);
    return held;
}

void HeldFile::release() {
    if (m_data)
        ::UnmapViewOfFile(m_data);
    if (m_mapping != -1)
        ::CloseHandle(as_handle(m_mapping));
    if (m_file != -1)
        ::CloseHandle(as_handle(m_file));
    m_data = nullptr;
    m_mapping = -1;
    m_file = -1;
    m_size = 0;
}

} // namespace tavlo::platform
