// The table of commands of this build: name, where the body runs, and the body.
#include "app/dispatcher.hpp"
#include "app/external_commands.hpp"
#include "app/products_command.hpp"
#include "app/settings_commands.hpp"
#include "app/small_commands.hpp"
#include "installer/install_product.hpp"
#include "installer/uninstall_product.hpp"
#include "updater/self_uninstall.hpp"
#include "updater/updater.hpp"

namespace tavlo::app {

// Binds each command name to the function that runs it and to the place it runs. Product listing,
// installing and uninstalling run as tasks; the other commands run on the main thread, so their
// bodies hold it until they return. Installing and uninstalling a product both name
// Queue::Install, and the other rows leave that member at its default.
static constexpr CommandEntry commands[] = {
    {"get_products", RunsOn::Task, get_products_command},
    {"get_settings", RunsOn::MainThread, get_settings_command},
    {"save_settings", RunsOn::MainThread, save_settings_command},
    {"open_external", RunsOn::MainThread, open_external_command},
    {"choose_directory", RunsOn::MainThread, choose_directory_command},
    {"install_service_status", RunsOn::MainThread, install_service_status_command},
    {"enable_install_service", RunsOn::MainThread, enable_install_service_command},
    {"install_product", RunsOn::Task, installer::install_product_command, Queue::Install},
    {"uninstall_product", RunsOn::Task, installer::uninstall_product_command, Queue::Install},
    {"check_for_updates", RunsOn::MainThread, updater::check_for_updates_command},
    {"get_tavlo_update_status", RunsOn::MainThread, updater::get_tavlo_update_status_command},
    {"set_update_activity", RunsOn::MainThread, updater::set_update_activity_command},
    {"uninstall_tavlo", RunsOn::MainThread, updater::uninstall_tavlo_command},
};

std::span<const CommandEntry> command_table() {
    // The span refers to the static array without copying it, so it stays valid after the return,
    // and its length follows the number of rows.
    return commands;
}

} // namespace tavlo::app
