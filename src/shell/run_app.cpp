// Start-up: the HTTPS client first, then the state, the configuration on a thread of its own, the
// shell and its event loop.
#include "shell/run_app.hpp"

#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.hpp"
#include "command/app_state.hpp"
#include "platform/environment.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/embedded_assets.hpp"
#include "tls/tls_library.hpp"
#ifdef _WIN32
#include "shell/windows/startup_failure.hpp"
#include "shell/windows/windows_shell.hpp"
#else
#include "shell/gtk/gtk_shell.hpp"
#endif

namespace tavlo::shell {

namespace {

constexpr int fatal_exit_code = 101;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

int fatal(std::string_view message) {
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
#ifdef _WIN32
    // A GUI program's standard error reaches no one: the user reads the box.
    show_failure_box(message);
#endif
    return fatal_exit_code;
}

struct ContextJob {
    std::optional<config::AppConfiguration> context;
    std::optional<std::string> failure;
};

void* build_context(void* argument) {
    auto& job = *static_cast<ContextJob*>(argument);
    auto context = config::generate_context(embedded_front_end(), embedded_window_icon());
    if (context)
        job.context.emplace(std::move(*context));
    else
        job.failure = std::move(context.error());
    return nullptr;
}

// The configuration is large, so it is built on a thread with a generous stack, which ends as soon
// as the configuration is handed back.
std::optional<int> build_context_on_thread(ContextJob& job) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(created)));
    pthread_join(thread, nullptr);
    if (job.failure) {
        fmt::print(stderr, "{}\n", *job.failure);
        return fatal("the generated context panicked during its creation");
    }
    return std::nullopt;
}

} // namespace

int run_app(int argc, char** argv) {
#ifdef _WIN32
    WindowsShellOptions options;
#else
    ShellOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;
#endif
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

#ifdef _WIN32
    auto shell = std::make_shared<WindowsShell>(std::move(*job.context), *state, options,
                                                std::vector<std::string>(argv, argv + argc));
#else
    auto shell = std::make_shared<GtkShell>(std::move(*job.context), *state, options);
#endif
    if (auto built = shell->build(); !built)
        return fatal(fmt::format("error while building Velsa Tavlo: {}", built.error()));
#ifdef _WIN32
    return shell->run();
#else
    return shell->run(argc > 0 ? argv[0] : "tavlo");
#endif
}

} // namespace tavlo::shell
