// System error texts on Windows: GetLastError and FormatMessageW.
#include "platform/system_error.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"
#include "text/unicode_space.hpp"

namespace tavlo::platform {

std::error_code last_system_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::string system_error_text(const std::error_code& error) {
    if (error.category() != std::system_category())
        return error.message();
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return "system error " + std::to_string(error.value());
    std::string text = from_wide(std::wstring_view(buffer, length));
    ::LocalFree(buffer);
    // The system's texts end with a full stop and a line break; the messages add their own ending.
    std::string trimmed(text::trim(text));
    while (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    return trimmed;
}

bool is_not_found(const std::error_code& error) {
    if (error.category() == std::system_category())
        return error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND;
    return error == std::errc::no_such_file_or_directory;
}

} // namespace tavlo::platform
