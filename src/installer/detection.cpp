// Works out from the file system whether a product is installed, and in which version.
#include "installer/detection.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "platform/child_process.hpp"
#include "platform/desktop_commands.hpp"
#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "text/unicode_space.hpp"
#include "text/utf8.hpp"

namespace tavlo::installer {

namespace {

// The views point at string literals, so a name handed out by product_folder_name stays usable for
// the whole run.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> folder_names{{
    {"velsa.talvek", "Talvek"},
    {"velsa.virdona", "Virdona"},
    {"velsa.pomenta", "POMENTA"},
    {"velsa.gendal", "Gendal"},
    {"velsa.ruspo", "RUSPO"},
}};

// The version the helper reports for a file; nothing when it cannot say.
std::optional<std::string> query_product_version(const std::filesystem::path& file) {
    auto exit = platform::run_child(platform::version_query_command(file));
    if (!exit || exit->exit_code != 0 || !text::is_valid_utf8(exit->standard_output))
        return std::nullopt;
    // Trimming has to come first: with a line break still attached, the last part would not equal
    // "0" and would be kept.
    return version_from_product_version(text::trim(exit->standard_output));
}

} // namespace

std::optional<std::string_view> product_folder_name(std::string_view product_id) {
    for (const auto& [id, name] : folder_names) {
        if (id == product_id)
            return name;
    }
    return std::nullopt;
}

std::filesystem::path system_vst3_dir() {
    const std::string common =
        platform::get_env("COMMONPROGRAMFILES").value_or("C:\\Program Files\\Common Files");
    return platform::path_from_utf8(common) / "VST3";
}

std::filesystem::path detection_vst3_dir(const settings::TavloSettings& settings) {
    if (settings.custom_vst3_enabled) {
        const std::string_view custom = text::trim(settings.custom_vst3_directory);
        if (!custom.empty())
            return platform::path_from_utf8(custom);
    }
    return system_vst3_dir();
}

std::string version_from_product_version(std::string_view trimmed_output) {
    // Four dot-separated parts (empty parts count) whose last is exactly "0": the last is dropped.
    size_t dots = 0;
    size_t last_dot = std::string_view::npos;
    for (size_t i = 0; i < trimmed_output.size(); ++i) {
        if (trimmed_output[i] == '.') {
            ++dots;
            last_dot = i;
        }
    }
    if (dots == 3 && trimmed_output.substr(last_dot + 1) == "0")
        return std::string(trimmed_output.substr(0, last_dot));
    return std::string(trimmed_output);
}

DetectedInstall detect_installed_formats(std::string_view product_id,
                                         const settings::TavloSettings& settings) {
    DetectedInstall detected;
    const auto name = product_folder_name(product_id);
    if (!name)
        return detected;
    const std::string bundle_name = std::string(*name) + ".vst3";
    const std::filesystem::path bundle = detection_vst3_dir(settings) / bundle_name;
    // The error_code overloads report trouble through the variable instead of throwing, which
    // keeps detection free of failures for its callers.
    std::error_code error;
    // Anything the file system can tell about the path (links followed) counts as the bundle.
    if (!std::filesystem::exists(bundle, error) || error)
        return detected;
    // Recorded before the version is asked for, so a product whose version cannot be read still
    // counts as installed.
    detected.formats.emplace_back("VST3");
    // In a VST3 bundle folder the binary sits deeper under the same name, as in
    // Talvek.vst3/Contents/x86_64-win/Talvek.vst3.
    const std::filesystem::path plugin_file = bundle / "Contents" / "x86_64-win" / bundle_name;
    const bool has_plugin_file = std::filesystem::is_regular_file(plugin_file, error) && !error;
    // When the inner file is not there, the bundle path itself is queried, which covers a plug-in
    // installed as a single .vst3 file. Choosing the path first keeps this to one helper run.
    detected.version = query_product_version(has_plugin_file ? plugin_file : bundle);
    return detected;
}

} // namespace tavlo::installer
