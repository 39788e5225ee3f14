// Environment variables and the program's own location on Windows.
#include "platform/environment.hpp"

#include <vector>
#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace tavlo::platform {

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = to_wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            // Zero is both "not set" and "set but empty"; only the error tells them apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < buffer.size())
            return from_wide(std::wstring_view(buffer.data(), length));
        buffer.resize(length);
    }
}

void fill_platform_environment() {
    // Windows itself sets LOCALAPPDATA, APPDATA, PUBLIC and COMMONPROGRAMFILES for every process.
}

Result<std::filesystem::path> executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return failure(system_error_text(last_system_error()));
        // A path that filled the buffer may be cut: ask again with more room.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        if (buffer.size() >= 32768)
            return failure(system_error_text({ERROR_INSUFFICIENT_BUFFER, std::system_category()}));
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::filesystem::path> executable_dir() {
    auto self = executable_path();
    if (!self)
        return std::nullopt;
    return self->parent_path();
}

} // namespace tavlo::platform
