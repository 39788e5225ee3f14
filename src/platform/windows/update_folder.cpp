// Update download folders on Windows: a folder under the user's temporary folder whose access list
// grants the user and the system alone, inherited by everything created in it.
#include "platform/update_folder.hpp"

#include <cstdint>
#include <string>
#include <windows.h>
// After windows.h, whose types they use.
#include <bcrypt.h>
#include <sddl.h>

#include "platform/system_error.hpp"

namespace tavlo::platform {

namespace {

std::string last_error_text() {
    return system_error_text(last_system_error());
}

Result<std::filesystem::path> temporary_base() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return failure("the user's temporary folder cannot be found");
    return std::filesystem::path(std::wstring(buffer, length));
}

// The access list "the user and the system, full control, for this folder and all below it, nothing
// inherited from above", as a security descriptor to create the folder with.
Result<PSECURITY_DESCRIPTOR> private_descriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return failure(last_error_text());
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD needed = 0;
    const BOOL read = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed);
    ::CloseHandle(token);
    if (!read)
        return failure(last_error_text());
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
        return failure(last_error_text());
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return failure(last_error_text());
    return descriptor;
}

// A name as create_update_folder makes it: the prefix and sixteen hexadecimal digits, so that other
// folders that merely begin with the prefix are left alone.
bool is_update_folder_name(const std::wstring& name) {
    if (name.size() != update_folder_prefix.size() + 16 ||
        name.compare(0, update_folder_prefix.size(),
                     std::wstring(update_folder_prefix.begin(), update_folder_prefix.end())) != 0)
        return false;
    return name.find_first_not_of(L"0123456789abcdef", update_folder_prefix.size()) == std::wstring::npos;
}

bool is_link(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Removes the entry; a folder is emptied first, a link (or junction) is removed itself.
void remove_entry(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(attributes)) {
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    remove_entry(path + L"\\" + name, found.dwFileAttributes);
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(path.c_str());
    else
        ::DeleteFileW(path.c_str());
}

} // namespace

Result<std::filesystem::path> create_update_folder() {
    auto base = temporary_base();
    if (!base)
        return failure(base.error());
    auto descriptor = private_descriptor();
    if (!descriptor)
        return failure(descriptor.error());
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), *descriptor, FALSE};
    std::string problem = "no unused folder name was found";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[8];
        if (::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
            problem = "the system random source failed";
            break;
        }
        std::wstring name(update_folder_prefix.begin(), update_folder_prefix.end());
        for (std::uint8_t byte : random) {
            name.push_back(L"0123456789abcdef"[byte >> 4]);
            name.push_back(L"0123456789abcdef"[byte & 15]);
        }
        const auto folder = *base / name;
        // Fails when the name exists already, so a folder made by someone else is never used.
        if (::CreateDirectoryW(folder.c_str(), &security)) {
            ::LocalFree(*descriptor);
            return folder;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            problem = last_error_text();
            break;
        }
    }
    ::LocalFree(*descriptor);
    return failure(problem);
}

void remove_update_folder(const std::filesystem::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        remove_entry(folder.native(), attributes);
}

void remove_leftover_update_folders() {
    auto base = temporary_base();
    if (!base)
        return;
    const std::wstring folder = base->native();
    const std::wstring prefix(update_folder_prefix.begin(), update_folder_prefix.end());
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(found.dwFileAttributes) &&
            is_update_folder_name(found.cFileName))
            remove_entry(folder + found.cFileName, found.dwFileAttributes);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

Status make_runnable(const std::filesystem::path&) {
    return {};
}

} // namespace tavlo::platform
