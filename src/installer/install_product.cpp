// The install_product command: download, verify and silently run a product's installer.
#include "installer/install_product.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

#include "credentials/credential_sync.hpp"
#include "installer/detection.hpp"
#include "installer/download.hpp"
#include "installer/progress.hpp"
#include "installer/queued_operation.hpp"
#include "installer/run_command.hpp"
#include "platform/error_text.hpp"
#include "platform/path_utf8.hpp"
#include "settings/settings_store.hpp"
#include "storage/device_id.hpp"

namespace tavlo::installer {

Result<std::filesystem::path> operation_vst3_dir(const settings::TavloSettings& settings) {
    // An enabled custom folder that is blank (only a settings file written by other means holds
    // one) falls back to the system VST3 folder, which is where detection then looks: the folder
    // an operation works on is always the folder its result is checked in.
    std::filesystem::path folder = detection_vst3_dir(settings);
    if (!folder.is_absolute())
        return failure(
            fmt::format("The VST3 folder {} is not an absolute path.", platform::path_text(folder)));
    return folder;
}

bool has_exe_extension(const std::filesystem::path& installer) {
    std::string name = platform::path_to_utf8(installer.filename());
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    return name.compare(dot + 1, std::string::npos, "exe") == 0;
}

platform::ChildCommand installer_command(const std::filesystem::path& installer,
                                         const std::filesystem::path& vst3_dir) {
    platform::ChildCommand command;
    command.program = platform::path_to_utf8(installer);
    command.arguments = {"/VERYSILENT", "/SUPPRESSMSGBOXES",
                         "/NORESTART",  "/COMPONENTS=plugin",
                         "/ALLUSERS",   "/DIR=" + platform::path_to_utf8(vst3_dir)};
    // The installer runs silently by its own switches; it reads nothing, and must not read the
    // application's own input (the harness's command channel).
    command.input = platform::ChildInput::Empty;
    return command;
}

// Runs the verified installer into the VST3 folder.
static Status run_installer(const std::filesystem::path& installer, const settings::TavloSettings& settings,
                            std::string_view label) {
    if (!has_exe_extension(installer))
        return failure(not_an_executable_text);
    auto vst3_dir = operation_vst3_dir(settings);
    if (!vst3_dir)
        return failure(vst3_dir.error());
    // Downloads are written without execute permission; only a verified installer gets it.
    std::error_code error;
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    if (error)
        return failure(fmt::format("{}: {}", label, error.message()));
    return run_command(installer_command(installer, *vst3_dir), label);
}

static Result<ProductOperationResult> install(command::CommandContext& context, std::string_view product_id) {
    settings::TavloSettings settings = settings::load_settings();
    auto device_id = storage::get_or_create_device_id(context.state.secure_store);
    if (!device_id)
        return failure(device_id.error());
    auto product = find_install_product(product_id);
    if (!product)
        return failure(product.error());

    credentials::sync_archive_credentials(context.state, product->id, *device_id);

    auto release = product->platforms.find(std::string(catalog::windows_platform_key));
    if (release == product->platforms.end())
        return failure(no_platform_installer_text);

    auto installer = download_installer(context.app, context.state, *product, release->second, *device_id);
    if (!installer)
        return failure(installer.error());

    emit_step(context.app, product->id, installing_step);
    Status ran =
        run_installer(*installer, settings, fmt::format("Windows could not install {}", product->name));
    // Whatever happened, the installer is not kept; a file that cannot be deleted is replaced by
    // the next download of the same name.
    std::error_code ignored;
    std::filesystem::remove(*installer, ignored);
    if (!ran)
        return failure(ran.error());

    DetectedInstall detected = detect_installed_formats(product->id, settings);
    if (settings.install_vst3 && std::ranges::find(detected.formats, "VST3") == detected.formats.end())
        return failure(fmt::format("{} finished installing, but a selected plug-in format was not found.",
                                   product->name));

    emit_completed(context.app, product->id, fmt::format("{} installed", product->name));
    return ProductOperationResult{product->id, std::string(installed_state),
                                  detected.version ? *detected.version : release->second.version};
}

Result<json::OrderedJson> install_product_command(command::CommandContext& context,
                                                  const command::CommandArgs& args) {
    auto product_id = args.text("productId");
    if (!product_id)
        return failure(product_id.error());
    return run_queued_operation(context, *product_id,
                                [&](std::string_view id) { return install(context, id); });
}

} // namespace tavlo::installer
