// The application configuration: identity, the window "main", the content security policy, the
// front-end source, icons, package information, window icon, embedded front end and grant table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "result/result.hpp"
#include "shell/assets/embedded_front_end.hpp"
#include "shell/channel/app_origin.hpp"
#include "shell/channel/permissions.hpp"

namespace tavlo::shell::app_config {

struct Identity {
    // The name and version complete the application's record of itself; nothing reads them while it
    // runs (the version resource takes the build's version), only the identifier is read.
    std::string_view product_name;
    std::string_view version;
    // Also the service name of the secure store and the single-instance key.
    std::string_view identifier;
};

struct WindowConfig {
    // The label and the flags after `resizable` record the shell defaults the program relies on (one
    // window "main", created at start, visible and focused); the windows build exactly that.
    std::string_view label;
    std::string_view title;
    // The page of the application's own origin that the window shows.
    std::string_view page;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    bool decorations;
    bool visible;
    bool focused;
    bool create_at_start;
};

struct SecurityConfig {
    // The policy before the shell completes it for a served page.
    std::string_view content_security_policy;
};

struct FrontEndSource {
    // The built front end, relative to the folder of the configuration: kept as the record of where
    // the front end comes from; the build embeds its own output folder and nothing reads this.
    std::string_view front_end_dist;
    // Where a development build loads the page from.
    std::string_view dev_url;
};

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

// The package information and the icon list complete the application's record of itself; nothing
// reads them while it runs.
struct PackageInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// 32 x 32 RGBA pixels, row by row from the top.
inline constexpr std::size_t window_icon_size = 32;
using WindowIconPixels = std::span<const std::uint8_t, window_icon_size * window_icon_size * 4>;

struct AppConfiguration {
    Identity identity;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    FrontEndSource front_end;
    std::vector<std::string_view> icons;
    PackageInfo package;
    WindowIconPixels window_icon;
    assets::AssetProvider assets;
    channel::GrantTable permissions;
};

// The label of the one window.
inline constexpr std::string_view main_window_label = "main";

// Builds the configuration once at start-up; it is never changed afterwards. Fails with the text of
// what went wrong while building it (an allocation, above all).
[[nodiscard]] Result<AppConfiguration> generate_context(assets::EmbeddedFrontEnd front_end,
                                                        WindowIconPixels window_icon);

} // namespace tavlo::shell::app_config
