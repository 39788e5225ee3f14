// The part of the desktop shell every window shares: the application handle the core sees, the
// page's origin and command channel, events to the page, work posted to the main thread and exit.
// Each window adds the few steps that touch its toolkit through the hooks below.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command.hpp"
#include "command/task_runner.hpp"
#include "result/result.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/command_channel.hpp"
#include "shell/common/shell_origins.hpp"

namespace tavlo::shell {

struct ShellOptions {
    // The program's command line, its name first.
    std::vector<std::string> arguments;
    // Development builds only: the window shows the page of the configuration's development server
    // (hot reload while working on the front end), and the command channel answers that page.
    bool dev_server = false;
};

class ShellBase : public command::AppHandle,
                  public WindowControls,
                  public std::enable_shared_from_this<ShellBase> {
public:
    ~ShellBase() override = default;

    ShellBase(const ShellBase&) = delete;
    ShellBase& operator=(const ShellBase&) = delete;

    // Readies the window's program; this is where a second start learns that an instance already
    // runs and hands its start to it.
    [[nodiscard]] virtual Status build() = 0;

    // Runs the event loop, then ends the process with the application's exit code. A second start
    // ends with 0 once the running instance has its start.
    [[nodiscard]] virtual int run() = 0;

    void emit(std::string_view event, const json::OrderedJson& payload) final;
    bool run_on_main_thread(std::function<void()> work) final;
    void exit(int code) final;
    void bring_main_window_forward() final;

    // A new page starts without subscriptions. Main thread.
    void on_page_started() { m_channel.listeners().clear(); }

protected:
    // `origins` are the window's own; a development build showing the development server's page
    // takes that server's origin as the page origin instead.
    ShellBase(app_config::AppConfiguration configuration, command::AppState& state, ShellOptions options,
              ShellOrigins origins);

    // The address the window "main" opens: its page under the page origin, or the development
    // server's page.
    [[nodiscard]] std::string page_address() const;
    // Whether the web view may show `address`: the page origin or an address below it.
    [[nodiscard]] bool is_own_page(std::string_view address) const;

    // This window as its own type, for work that keeps it alive.
    template <typename Window> [[nodiscard]] std::shared_ptr<Window> shared_as() {
        return std::static_pointer_cast<Window>(shared_from_this());
    }
    // Runs `work` at once on the main thread; from any other thread it is posted there.
    void run_now_or_on_main_thread(std::function<void()> work);
    // What a command of the page runs with: the state, this window as the application handle and the
    // task runner.
    [[nodiscard]] command::CommandContext command_context();

    // Sets the application up once the window exists; later calls do nothing.
    void start_app();
    // The event loop has ended: nothing posted after this would run, and the update bridge lets go of
    // the update library. Only the first call counts.
    void on_exit_event();
    // The code the process ends with: the one exit() asked for, otherwise the loop's own.
    [[nodiscard]] int exit_status(int loop_status) const;
    // Ends the process without running static destructors, as task threads may still hold the state.
    [[noreturn]] static void end_process(int status);

    app_config::AppConfiguration m_configuration;
    ShellOptions m_options;
    ShellOrigins m_origins;
    CommandChannel m_channel;

private:
    // Queues `work` for the main thread, to run later in posting order, never in place; false when
    // the window has no loop to take it.
    [[nodiscard]] virtual bool post_impl(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool on_main_thread_impl() const = 0;
    // Runs a script in the page the web view shows, when there is one. Main thread.
    virtual void run_script_impl(const std::string& script) = 0;
    // Closes the window "main" and ends the event loop. Main thread.
    virtual void close_impl() = 0;
    // Restores, shows and focuses the window "main", when there is one. Main thread.
    virtual void bring_forward_impl() = 0;

    command::AppState& m_state;
    command::TaskRunner m_tasks;
    std::atomic<bool> m_exit_requested = false;
    std::atomic<int> m_exit_code = 0;
    // Set once the event loop has ended: nothing posted after that would run.
    std::atomic<bool> m_loop_ended = false;
    bool m_exit_event_seen = false;
    bool m_app_started = false;
};

} // namespace tavlo::shell
