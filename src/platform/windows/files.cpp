// Single-file reads, writes and removal on Windows. Reparse points play the part of symbolic links
// and are never followed where a link must not be; a sharing violation (another program holds the
// file open) is retried briefly before it counts.
#include "platform/files.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/long_path.hpp"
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

std::error_code remove_file_if_present(const std::filesystem::path& given) {
    const std::wstring path = extended_length_path(given);
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    // A folder is refused by DeleteFileW itself.
    if (!retry_sharing_violation([&] { return ::DeleteFileW(path.c_str()) != 0; }))
        return last_error();
    return {};
}

namespace {

// Clears the read-only attribute of what lies at `path`, a reparse point itself and never its
// target: Windows refuses to delete a read-only file or folder.
std::error_code clear_read_only(const std::wstring& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return {};
    Handle item(retry_sharing_violation([&] {
        return Handle(::CreateFileW(
            path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }));
    if (!item)
        return last_error();
    // Zero times leave the times as they are; zero attributes would too, so a file left with no
    // attribute gets FILE_ATTRIBUTE_NORMAL.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(item.get(), FileBasicInfo, &basic, sizeof basic))
        return last_error();
    return {};
}

// Removes what lies at `path` (an extended-length path), whose attributes are `attributes`: a
// reparse point as itself (for a junction or a directory link RemoveDirectoryW removes the link,
// whatever its target holds), a folder after everything in it, a file with DeleteFileW; a
// read-only one after clearing that attribute. Names found in a folder are appended as they are,
// so ones Win32 would otherwise change (a trailing dot or blank, "CON") are removed too.
std::error_code remove_tree_entry(const std::wstring& path, DWORD attributes) {
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        HANDLE listing = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (listing == INVALID_HANDLE_VALUE)
            return last_error();
        std::error_code error;
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            error = remove_tree_entry(path + L"\\" + found.cFileName, found.dwFileAttributes);
        } while (!error && ::FindNextFileW(listing, &found));
        if (!error && ::GetLastError() != ERROR_NO_MORE_FILES)
            error = last_error();
        ::FindClose(listing);
        if (error)
            return error;
    }
    if (auto error = clear_read_only(path, attributes))
        return error;
    const bool removed = retry_sharing_violation(
        [&] { return (folder ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) != 0; });
    return removed ? std::error_code() : last_error();
}

} // namespace

std::error_code remove_folder_tree(const std::filesystem::path& folder) {
    const std::wstring path = extended_length_path(folder);
    // The attributes of the path itself: a link there is not resolved.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return {};
        return win32_code(code);
    }
    if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::make_error_code(std::errc::not_a_directory);
    return remove_tree_entry(path, attributes);
}

OutputFile::~OutputFile() {
    if (is_open())
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

std::error_code OutputFile::create(const std::filesystem::path& given) {
    const std::wstring path = extended_length_path(given);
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
