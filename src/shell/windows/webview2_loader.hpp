// Finding the web view runtime: WebView2Loader.dll from the executable's own folder only, and the
// folder where the web view keeps its data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <windows.h>

#include "result/result.hpp"
#include "shell/windows/webview2_interfaces.hpp"

namespace tavlo::shell {

inline constexpr const wchar_t* webview2_loader_file_name = L"WebView2Loader.dll";

// The loader's environment function, or the sentence a user is shown when the loader is missing.
[[nodiscard]] Result<CreateCoreWebView2EnvironmentWithOptionsFunction> load_webview2_loader();

// Where the web view keeps its profile: a folder of the user's own under LOCALAPPDATA, named after
// the identifier (the executable's folder is one the user cannot write to). Created when missing.
[[nodiscard]] Result<std::filesystem::path> webview2_user_data_folder(std::string_view identifier);

// The sentence for a failure to create the web view's environment or controller. The runtime's
// "file not found" means it is not installed.
[[nodiscard]] std::string webview_failure_text(HRESULT result);

} // namespace tavlo::shell
