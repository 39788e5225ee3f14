// Single-file reads, writes and removal on Windows. Reparse points play the part of symbolic links
// and are never followed where a link must not be; a sharing violation (another program holds the
// file open) is retried briefly before it counts.
#include "platform/files.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/win32_error.hpp"

namespace tavlo::platform {

namespace {

std::error_code win32_code(DWORD code) {
    return win32_error(code);
}

std::error_code last_error() {
    return last_win32_error();
}

} // namespace

std::error_code remove_file_if_present(const std::filesystem::path& path) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    // A folder is refused by DeleteFileW itself.
    if (!retry_sharing_violation([&] { return ::DeleteFileW(path.c_str()) != 0; }))
        return last_error();
    return {};
}

OutputFile::~OutputFile() {
    if (is_open())
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

std::error_code OutputFile::create(const std::filesystem::path& path) {
    // A reparse point (symbolic link, junction, mount point) is opened as itself, never followed;
    // finding one in the file's place fails the open.
    Handle file(retry_sharing_violation([&] {
        return Handle(::CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }));
    if (!file)
        return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return last_error();
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return win32_code(ERROR_CANT_RESOLVE_FILENAME);
    // Truncated only now that it is known to be a plain file of its own.
    if (!::SetEndOfFile(file.get()))
        return last_error();
    m_handle = reinterpret_cast<std::intptr_t>(file.release());
    return {};
}

std::error_code OutputFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(m_handle), bytes.data(), chunk, &written, nullptr))
            return last_error();
        if (written == 0)
            return win32_code(ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
    }
    return {};
}

std::error_code OutputFile::close() {
    HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    m_handle = invalid;
    if (!::CloseHandle(handle))
        return last_error();
    return {};
}

} // namespace tavlo::platform
