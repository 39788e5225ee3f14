// Run-time library loading on Linux: dlopen and dlsym.
#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

namespace tavlo::platform {

const char* const update_library_file_name = "WinSparkle.so";

void* load_library(const std::filesystem::path& path) {
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibraryFunction library_function(void* library, const char* name) {
    // dlsym hands back an object pointer; POSIX guarantees it converts to a function pointer.
    return reinterpret_cast<LibraryFunction>(::dlsym(library, name));
}

} // namespace tavlo::platform
