// The uninstall_product command: remove a product's VST3 bundle and, on request, its creative data.
#include "installer/uninstall_product.hpp"

#include <fmt/format.h>

#include "installer/detection.hpp"
#include "installer/install_product.hpp"
#include "installer/progress.hpp"
#include "installer/queued_operation.hpp"
#include "installer/run_command.hpp"
#include "platform/elevated_removal.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "settings/settings_store.hpp"
#include "storage/app_paths.hpp"

namespace tavlo::installer {

// Deletes the creative-data folder with everything in it. A link of that name, or inside it (users
// move large folders to another drive with a junction), is removed itself, never followed; a file
// of that name is not deleted.
static Status remove_creative_data(const std::filesystem::path& folder) {
    if (auto error = platform::remove_folder_tree(folder))
        return failure(fmt::format("The plug-in was removed, but its creative data could not be deleted: {}",
                                   platform::system_error_text(error)));
    return {};
}

static Result<ProductOperationResult> uninstall(command::CommandContext& context, std::string_view product_id,
                                                bool remove_everything) {
    auto product = find_install_product(product_id);
    if (!product)
        return failure(product.error());
    settings::TavloSettings settings = settings::load_settings();

    emit_step(context.app, product->id, uninstalling_step);
    auto vst3_dir = operation_vst3_dir(settings);
    if (!vst3_dir)
        return failure(vst3_dir.error());
    auto name = product_folder_name(product->id);
    if (!name)
        return failure(no_bundle_name_text);

    std::filesystem::path bundle = *vst3_dir / fmt::format("{}.vst3", *name);
    const auto label = fmt::format("Windows could not remove {} bundles", product->name);
    const auto command = platform::elevated_removal_command(bundle);
    auto removed = run_command(command, label);
    // A bundle that belongs to another user (an installer run elevated may have put it there) cannot
    // be removed with the user's own rights even from a folder the user may change: ask for
    // elevation then. A declined elevation ends the command with its own text.
    if (!removed) {
        if (auto elevated = platform::elevated_retry_command(command, bundle))
            removed = run_command(*elevated, label);
    }
    if (!removed)
        return failure(removed.error());

    // The bundle must be gone before the user's creative data goes: an elevated removal can end
    // with 0 having removed nothing (an elevated process does not see the user's mapped network or
    // subst drives), and the presets of a plug-in that is still installed are kept.
    if (!detect_installed_formats(product->id, settings).formats.empty())
        return failure(fmt::format("{} plug-in files are still present after uninstalling.", product->name));

    if (remove_everything) {
        auto root = storage::app_data_root();
        if (!root)
            return failure(root.error());
        if (auto deleted = remove_creative_data(*root / std::string(*name)); !deleted)
            return failure(deleted.error());
    }

    emit_completed(context.app, product->id, fmt::format("{} uninstalled", product->name));
    return ProductOperationResult{product->id, std::string(available_state), std::nullopt};
}

Result<json::OrderedJson> uninstall_product_command(command::CommandContext& context,
                                                    const command::CommandArgs& args) {
    auto product_id = args.text("productId");
    if (!product_id)
        return failure(product_id.error());
    auto remove_everything = args.flag("removeEverything");
    if (!remove_everything)
        return failure(remove_everything.error());
    return run_queued_operation(context, *product_id, [&](std::string_view id) {
        return uninstall(context, id, *remove_everything);
    });
}

} // namespace tavlo::installer
