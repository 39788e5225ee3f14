// Finding the web view runtime.
#include "shell/windows/webview2_loader.hpp"

#include <fmt/format.h>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"

namespace tavlo::shell {

// Prepares what the shell needs before it can create a web view: the environment function looked
// up in the loader DLL beside the executable, and a per-user data folder created on demand. Both
// return either the value or a sentence fit to show the user. A third function turns an HRESULT
// from the later creation steps into such a sentence.
Result<CreateCoreWebView2EnvironmentWithOptionsFunction> load_webview2_loader() {
    constexpr std::string_view missing =
        "WebView2Loader.dll is missing from the folder of tavlo.exe; install Velsa Tavlo again.";
    auto folder = platform::executable_dir();
    if (!folder)
        return failure(std::string(missing));
    // The full path: a loader from the current folder or PATH is never taken.
    std::filesystem::path loader = *folder / webview2_loader_file_name;
    // The search flags apply to the DLLs the loader itself depends on: they come from the loader's
    // own folder or System32. The module is not freed, so the returned function pointer stays
    // valid.
    HMODULE library = ::LoadLibraryExW(loader.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library)
        return failure(std::string(missing));
    auto function = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!function)
        return failure(
            "WebView2Loader.dll in the folder of tavlo.exe is damaged; install Velsa Tavlo again.");
    return function;
}

Result<std::filesystem::path> webview2_user_data_folder(std::string_view identifier) {
    auto local = platform::get_env("LOCALAPPDATA");
    if (!local || local->empty())
        return failure(
            "The local application data folder is unavailable, so the window cannot keep its data.");
    std::filesystem::path folder = platform::path_from_utf8(*local) / platform::path_from_utf8(identifier);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A folder that already exists leaves the error empty, so later starts pass here too.
    if (error)
        return failure(fmt::format("Could not create {}: {}", platform::path_to_utf8(folder), error.message()));
    return folder;
}

std::string webview_failure_text(HRESULT result) {
    // This is 0x80070002, the HRESULT form of Win32 error 2. Other codes are printed in eight hex
    // digits, E_FAIL as 0x80004005.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return "The Microsoft Edge WebView2 Runtime is not installed; install it from Microsoft and start "
               "Velsa Tavlo again.";
    return fmt::format("The Microsoft Edge WebView2 Runtime could not open the window (error 0x{:08X}); "
                       "install the WebView2 Runtime again.",
                       static_cast<unsigned long>(result));
}

} // namespace tavlo::shell
