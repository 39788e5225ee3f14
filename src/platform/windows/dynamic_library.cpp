// Run-time library loading on Windows: LoadLibraryExW and GetProcAddress.
#include "platform/dynamic_library.hpp"

#include <windows.h>

namespace tavlo::platform {

const char* const update_library_file_name = "WinSparkle.dll";

void* load_library(const std::filesystem::path& path) {
    // The library's own dependencies come from its folder and the system folder only, never from
    // the current folder or PATH.
    return ::LoadLibraryExW(path.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

LibraryFunction library_function(void* library, const char* name) {
    return reinterpret_cast<LibraryFunction>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace tavlo::platform
