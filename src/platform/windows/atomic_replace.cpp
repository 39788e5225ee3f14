// Replacing a file in one step on Windows: an exclusively created temporary file, FlushFileBuffers,
// then MoveFileExW over the target.
#include "platform/atomic_replace.hpp"

#include <fmt/format.h>
#include <windows.h>

#include "platform/error_text.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/win32_error.hpp"

namespace tavlo::platform {

namespace {

// Deletes the temporary file unless the move committed it. The handle is closed first: Windows
// deletes an open file only once its last handle is gone.
struct TemporaryFile {
    std::filesystem::path path;
    Handle handle;
    bool committed = false;
    ~TemporaryFile() {
        handle.reset();
        if (!committed && !path.empty())
            ::DeleteFileW(path.c_str());
    }
};

std::string last_error_text() {
    return system_error_text(last_system_error());
}

} // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    TemporaryFile temporary;
    DWORD create_error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && create_error == ERROR_FILE_EXISTS; ++attempt) {
        auto candidate = target.parent_path() / temporary_file_name();
        // Shared for reading, writing and deletion so that it can be moved while open; CREATE_NEW
        // never opens a file (or a link) that is already there.
        Handle handle(::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (handle) {
            temporary.path = std::move(candidate);
            temporary.handle = std::move(handle);
            break;
        }
        create_error = ::GetLastError();
    }
    if (!temporary.handle)
        return failure(
            fmt::format("Could not create a temporary file: {}",
                        system_error_text({static_cast<int>(create_error), std::system_category()})));

    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(temporary.handle.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
            return failure(
                fmt::format("Could not write {}: {}", platform::path_text(target), last_error_text()));
        bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(temporary.handle.get()))
        return failure(fmt::format("Could not write {}: {}", platform::path_text(target), last_error_text()));

    if (!::SetFileAttributesW(temporary.path.c_str(), FILE_ATTRIBUTE_NORMAL))
        return failure(
            fmt::format("Could not replace {}: {}", platform::path_text(target), last_error_text()));
    // Another program may hold the target open for a moment (an antivirus or backup tool reading
    // it): the move is retried briefly before it counts as failed.
    if (!retry_while_held_open([&] {
            return ::MoveFileExW(temporary.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        })) {
        const std::string text = last_error_text();
        ::SetFileAttributesW(temporary.path.c_str(), FILE_ATTRIBUTE_TEMPORARY);
        return failure(fmt::format("Could not replace {}: {}", platform::path_text(target), text));
    }
    temporary.committed = true;
    return {};
}

} // namespace tavlo::platform
