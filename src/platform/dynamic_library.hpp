// Loading a shared library at run time and finding its C functions.
#pragma once

#include <filesystem>

namespace tavlo::platform {

// The update library's file name on this platform, looked up beside the executable.
extern const char* const update_library_file_name;

// Any C function; callers convert it to the function's own type.
using LibraryFunction = void (*)();

// Loads the library at the absolute path; its own dependencies are searched for in its folder and
// the system folder only. Nothing (nullptr) when it cannot be loaded. The library stays loaded.
[[nodiscard]] void* load_library(const std::filesystem::path& path);

// The library's exported function, or nullptr.
[[nodiscard]] LibraryFunction library_function(void* library, const char* name);

} // namespace tavlo::platform
