// The lock file on Windows: LockFileEx on a handle of its own, so holders exclude each other also
// within one process.
#include "platform/file_lock.hpp"

#include <thread>
#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/win32_error.hpp"

namespace tavlo::platform {

namespace {

// Opens (creating) the lock file. A reparse point is opened as itself and refused: the file is only
// ever a plain lock file.
std::expected<Handle, std::error_code> open_lock_file(const std::filesystem::path& path) {
    // A path with nothing at it also gives INVALID_FILE_ATTRIBUTES and goes on to the open below,
    // which creates the file. An existing folder is turned away here so that the caller gets
    // is_a_directory.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    // All three sharing modes are granted so that other holders can open the file while it is
    // locked. Exclusion comes from LockFileEx alone.
    Handle file(retry_sharing_violation([&] {
        return Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    }));
    if (!file)
        return std::unexpected(last_win32_error());
    // The checks ask the open handle, not the path, so they describe the very file that will be
    // locked. A device or pipe fails the disk test.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return file;
}

} // namespace

// Waits without a limit: the handle is synchronous and LOCKFILE_FAIL_IMMEDIATELY is not given, so
// LockFileEx returns only once it has the lock or fails.
std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path) {
    auto file = open_lock_file(path);
    if (!file)
        return std::unexpected(file.error());
    // The zeroed offset and the two MAXDWORD lengths lock from byte 0 across the whole possible
    // range. A range may lie past the end of the file, so an empty file can be locked.
    OVERLAPPED whole{};
    if (!::LockFileEx(file->get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        return std::unexpected(last_win32_error());
    // Ownership moves to the FileLock; without release() the local Handle would close the file on
    // return and drop the lock.
    return FileLock(reinterpret_cast<std::intptr_t>(file->release()));
}

std::expected<FileLock, std::error_code> FileLock::acquire_within(const std::filesystem::path& path,
                                                                  std::chrono::milliseconds limit) {
    auto file = open_lock_file(path);
    if (!file)
        return std::unexpected(file.error());
    // The limit counts from here, after the file is open.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(file->get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole))
            return FileLock(reinterpret_cast<std::intptr_t>(file->release()));
        if (::GetLastError() != ERROR_LOCK_VIOLATION)
            return std::unexpected(last_win32_error());
        // Checked after an attempt, so a limit of zero still tries once. With 25 ms, tries fall at
        // about 0, 10, 20 and 30 ms before timed_out.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(std::make_error_code(std::errc::timed_out));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    // -1 means no lock is held, so the moved-from object's destructor closes nothing.
    other.m_handle = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_handle != -1)
            ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

// Closing the handle releases the lock.
FileLock::~FileLock() {
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace tavlo::platform
