// Fuzzes the reading of the state files in a throw-away profile: each input is planted as the
// settings file, the older XML settings file, the catalogue cache or the device file, either as a
// regular file (directly or behind a link) or as something else (a FIFO, a link to /dev/zero), and
// the real loader reads it through the bounded reader. Every load returns at once; a
// regular file gives what its content gives, anything else what a missing file gives.
//
// The first byte chooses the file (low two bits) and its form (next two bits); the rest is content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/catalog_cache.hpp"
#include "catalog/catalog_rules.hpp"
#include "platform/memory_secure_store.hpp"
#include "platform/secure_store.hpp"
#include "settings/legacy_import.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "storage/app_paths.hpp"
#include "storage/device_id.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;
using namespace tavlo;

namespace {

enum class Form { Regular, LinkToRegular, Fifo, LinkToZero };

// The profile lives on a memory file system where there is one: the loaders flush what they write.
// Its path is never destroyed, so the clean-up at exit can still use it.
const fs::path& profile() {
    static const fs::path* root = [] {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "tavlo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        auto* path = new fs::path(pattern);
        ::setenv("LOCALAPPDATA", (*path / "Local").c_str(), 1);
        ::setenv("APPDATA", (*path / "Roaming").c_str(), 1);
        ::setenv("PUBLIC", (*path / "Public").c_str(), 1);
        fs::create_directories(*path / "Local" / "Velsa Audio" / "Tavlo");
        fs::create_directories(*path / "Roaming" / "Velsa Audio" / "Velsa Tavlo");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(profile(), ignored);
        });
        return path;
    }();
    return *root;
}

fs::path tavlo_dir() {
    return profile() / "Local" / "Velsa Audio" / "Tavlo";
}
fs::path settings_path() {
    return tavlo_dir() / "settings.v2.json";
}
fs::path legacy_path() {
    return profile() / "Roaming" / "Velsa Audio" / "Velsa Tavlo" / "Velsa Tavlo.settings";
}
fs::path cache_path() {
    return tavlo_dir() / "catalog-cache.json";
}
fs::path device_path() {
    return tavlo_dir() / "device.json";
}

void clear() {
    std::error_code ignored;
    for (const auto& path :
         {settings_path(), legacy_path(), cache_path(), device_path(), profile() / "content"})
        fs::remove(path, ignored);
}

void plant(const fs::path& path, Form form, std::string_view content) {
    auto write = [&](const fs::path& target) {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    };
    switch (form) {
    case Form::Regular:
        write(path);
        break;
    case Form::LinkToRegular:
        write(profile() / "content");
        fs::create_symlink(profile() / "content", path);
        break;
    case Form::Fifo:
        if (::mkfifo(path.c_str(), 0600) != 0)
            std::abort();
        break;
    case Form::LinkToZero:
        fs::create_symlink("/dev/zero", path);
        break;
    }
}

void require(bool condition) {
    if (!condition)
        std::abort();
}

void fuzz_settings_file(bool regular, std::string_view content) {
    auto loaded = settings::load_settings();
    auto parsed = settings::parse_settings_json(content);
    if (regular && parsed && parsed->schema == settings::current_schema)
        require(loaded == *parsed);
    else if (!regular)
        require(loaded == settings::default_settings());
}

void fuzz_legacy_file(bool regular, std::string_view content) {
    auto loaded = settings::load_settings();
    if (regular && text::is_valid_utf8(content)) {
        require(loaded == settings::settings_from_legacy_values(settings::scan_legacy_values(content)));
    } else {
        require(loaded == settings::default_settings());
        require(!fs::exists(settings_path()));
    }
}

void fuzz_catalogue_cache(bool regular, std::string_view content) {
    auto cached = catalog::read_catalogue_cache();
    require(cached.has_value() == (regular && catalog::parse_catalogue(content).has_value()));
}

void fuzz_device_file() {
    const auto stores = platform::fixed_secure_store(std::make_shared<platform::MemorySecureStore>());
    auto first = storage::get_or_create_device_id(stores);
    require(first.has_value());
    // Whatever stood at the path, the identifier is now written back as a regular device file.
    require(fs::is_regular_file(fs::symlink_status(device_path())));
    auto again = storage::get_or_create_device_id(stores);
    require(again == first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    (void)profile();
    clear();
    const auto form = static_cast<Form>((data[0] >> 2) & 3);
    const bool regular = form == Form::Regular || form == Form::LinkToRegular;
    std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] & 3) {
    case 0:
        plant(settings_path(), form, content);
        fuzz_settings_file(regular, content);
        break;
    case 1:
        plant(legacy_path(), form, content);
        fuzz_legacy_file(regular, content);
        break;
    case 2:
        plant(cache_path(), form, content);
        fuzz_catalogue_cache(regular, content);
        break;
    default:
        plant(device_path(), form, content);
        fuzz_device_file();
        break;
    }
    return 0;
}
