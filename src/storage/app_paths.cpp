// The application data root and the fixed paths beneath it.
#include "storage/app_paths.hpp"

#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"

namespace tavlo::storage {

Result<std::filesystem::path> app_data_root() {
    auto value = platform::get_env("LOCALAPPDATA");
    if (!value)
        return failure(data_root_unavailable_text);
    // Taken unchanged: an empty value makes the root the relative path "Velsa Audio".
    return platform::path_from_utf8(*value) / "Velsa Audio";
}

static Result<std::filesystem::path> under_tavlo(const char* name) {
    auto root = app_data_root();
    if (!root)
        return root;
    return *root / "Tavlo" / name;
}

Result<std::filesystem::path> settings_file_path() {
    return under_tavlo("settings.v2.json");
}
Result<std::filesystem::path> device_file_path() {
    return under_tavlo("device.json");
}
Result<std::filesystem::path> downloads_dir() {
    return under_tavlo("Downloads");
}
Result<std::filesystem::path> catalogue_cache_path() {
    return under_tavlo("catalog-cache.json");
}

Result<std::filesystem::path> archive_credentials_dir() {
    auto root = app_data_root();
    if (!root)
        return root;
    return *root / "Archive Credentials";
}

} // namespace tavlo::storage
