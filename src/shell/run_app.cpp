// Start-up: the HTTPS client first, then the state, the configuration on a thread of its own, the
// shell and its event loop.
#include "shell/run_app.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.hpp"
#include "command/app_state.hpp"
#include "platform/environment.hpp"
#include "platform/stack_thread.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/window.hpp"
#include "tls/tls_library.hpp"

namespace tavlo::shell {

namespace {

constexpr int fatal_exit_code = 101;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

int fatal(std::string_view message) {
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
    show_startup_failure(message);
    return fatal_exit_code;
}

struct ContextJob {
    std::optional<app_config::AppConfiguration> context;
    std::optional<std::string> failure;
};

// The configuration is large, so it is built on a thread with a generous stack, which ends as soon
// as the configuration is handed back.
std::optional<int> build_context_on_thread(ContextJob& job) {
    auto ran = platform::run_with_stack(context_stack_size, [&job] {
        auto context = app_config::generate_context(embedded_front_end(), embedded_window_icon());
        if (context)
            job.context.emplace(std::move(*context));
        else
            job.failure = std::move(context.error());
    });
    if (!ran)
        return fatal(fmt::format("unable to create thread with 8MiB stack: {}", ran.error()));
    if (job.failure) {
        fmt::print(stderr, "{}\n", *job.failure);
        return fatal("the generated context panicked during its creation");
    }
    return std::nullopt;
}

} // namespace

int run_app(int argc, char** argv) {
    ShellOptions options;
    options.arguments.assign(argv, argv + argc);
#ifdef TAVLO_DEV_OVERRIDES
    if (auto dev_server = platform::get_env("TAVLO_DEV_SERVER"))
        options.dev_server = !dev_server->empty() && *dev_server != "0";
#endif

    // Before anything else can touch OpenSSL, so its first start is the one that decides.
    if (!tls::init_tls_library())
        return fatal("secure networking must initialise: the cryptography library could not be initialised");
    platform::fill_platform_environment();

    auto client = app::create_startup_client();
    if (!client)
        return fatal(client.error());

    // The state lives until the process ends; commands reach it by reference from any thread.
    auto* state = new command::AppState();
    state->client = std::move(*client);

    ContextJob job;
    if (auto failed = build_context_on_thread(job))
        return *failed;

    auto shell = make_window(std::move(*job.context), *state, std::move(options));
    if (auto built = shell->build(); !built)
        return fatal(fmt::format("error while building Velsa Tavlo: {}", built.error()));
    return shell->run();
}

} // namespace tavlo::shell
