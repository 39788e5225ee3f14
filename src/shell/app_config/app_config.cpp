// The built-in application configuration.
#include "shell/app_config/app_config.hpp"

#include <exception>

namespace tavlo::shell::app_config {

namespace {

// The page may load its own files and images of the asset protocol, use inline style attributes, and
// connect only to the command channel; the shell adds "script-src" with the bundle's hash when it
// serves a page. The second address of img-src is how a Windows web view reaches the asset protocol.
// The Windows window carries commands as web messages, which need no connection, so connect-src names
// only the Linux window's channel: a Windows page can open no connection at all.
constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src ipc:";

} // namespace

// The containers of the configuration allocate; what the standard library throws while building them
// becomes the failure's text.
Result<AppConfiguration> generate_context(assets::EmbeddedFrontEnd front_end,
                                          WindowIconPixels window_icon) try {
    WindowConfig main_window{
        .label = main_window_label,
        .title = "Velsa Tavlo",
        .page = "index.html",
        .width = 1100,
        .height = 780,
        .min_width = 780,
        .min_height = 580,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .decorations = true,
        .visible = true,
        .focused = true,
        .create_at_start = true,
    };
    return AppConfiguration{
        .identity = {.product_name = "Velsa Tavlo",
                     .version = TAVLO_VERSION,
                     .identifier = "com.velsaaudio.tavlo"},
        .windows = {main_window},
        .security = {.content_security_policy = content_security_policy},
        .front_end = {.front_end_dist = "../dist", .dev_url = "http://localhost:1420/"},
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"},
        .package = {.name = "Velsa Tavlo",
                    .version = {TAVLO_VERSION_MAJOR, TAVLO_VERSION_MINOR, TAVLO_VERSION_PATCH},
                    .authors = "Velsa Audio",
                    .description = "Velsa Tavlo desktop application",
                    .package_name = "velsa-tavlo"},
        .window_icon = window_icon,
        .assets = assets::AssetProvider(front_end),
        .permissions = channel::GrantTable::for_main_window(),
    };
} catch (const std::exception& error) {
    return failure(error.what());
} catch (...) {
    return failure("unknown failure");
}

} // namespace tavlo::shell::app_config
