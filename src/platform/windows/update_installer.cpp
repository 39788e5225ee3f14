// Starting an update's installer on Windows through the shell (ShellExecuteExW), which shows the
// elevation prompt for an installer that needs administrator rights, where CreateProcessW would fail
// with ERROR_ELEVATION_REQUIRED.
#include "platform/update_installer.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <string>
#include <windows.h>

#include "platform/path_utf8.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/wide.hpp"

namespace tavlo::platform {

namespace {

// The error the shell reports for a failed start. It sets the thread's error for every failure it
// documents; the older numeric result stands in when it set none.
DWORD start_error(const SHELLEXECUTEINFOW& info) {
    if (const DWORD error = ::GetLastError(); error != ERROR_SUCCESS)
        return error;
    switch (reinterpret_cast<INT_PTR>(info.hInstApp)) {
    case SE_ERR_FNF:
        return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
        return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
        return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_NOASSOC:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    case SE_ERR_ASSOCINCOMPLETE:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDEBUSY:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDETIMEOUT:
        return ERROR_DDE_FAIL;
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

// The system's text with the installer's name where the text has a place for it ("%1 is not a valid
// Win32 application"), never the bare insert.
std::string start_error_text(DWORD error, const std::filesystem::path& installer) {
    std::string text = system_error_text(std::error_code(static_cast<int>(error), std::system_category()));
    const std::string name = path_to_utf8(installer);
    for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

} // namespace

Status start_update_installer(const std::filesystem::path& installer, std::string_view arguments) {
    // The shell may hand the start to COM objects, so the thread has an apartment for the call.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring parameters = to_wide(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No verb: the installer's own manifest (or the system's installer detection) decides whether it
    // runs with administrator rights. No error dialog: the failure is reported to the application.
    // The call returns once the program has started or the prompt was declined.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = nullptr;
    info.lpFile = installer.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    ::SetLastError(ERROR_SUCCESS);
    const BOOL started = ::ShellExecuteExW(&info);
    const DWORD error = started ? ERROR_SUCCESS : start_error(info);
    if (info.hProcess)
        ::CloseHandle(info.hProcess);
    if (SUCCEEDED(com))
        ::CoUninitialize();
    if (!started)
        return failure(start_error_text(error, installer));
    return {};
}

} // namespace tavlo::platform
