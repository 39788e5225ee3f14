// The desktop shell on GTK 3 and WebKitGTK: one window "main" showing the embedded page, the page's
// command channel to the dispatcher, events to the page, single instance and exit.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command.hpp"
#include "command/task_runner.hpp"
#include "result/result.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/command_channel.hpp"
#include "shell/common/shell_origins.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tavlo::shell {

struct ShellOptions {
    // Lets WebKitWebDriver drive the window: the one web view is handed to its automation session.
    bool automation = false;
    // Development builds only: the window shows the page of the configuration's development server
    // (hot reload while working on the front end), and the command channel answers that page.
    bool dev_server = false;
};

// The origins of the Linux window: the page and its channel on schemes of their own.
[[nodiscard]] ShellOrigins gtk_origins();

class GtkShell final : public command::AppHandle,
                       public WindowControls,
                       public std::enable_shared_from_this<GtkShell> {
public:
    GtkShell(config::AppConfiguration configuration, command::AppState& state, ShellOptions options);
    ~GtkShell() override;

    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Creates the application and registers it under the configuration's identifier; this is where a
    // second start learns that an instance already runs.
    [[nodiscard]] Status build();

    // Runs the event loop. A second start only hands its activation to the running instance and ends
    // with 0; the first runs until the window closes or exit() is asked for.
    [[nodiscard]] int run(const char* program);

    void emit(std::string_view event, const json::OrderedJson& payload) override;
    bool run_on_main_thread(std::function<void()> work) override;
    void exit(int code) override;
    void bring_main_window_forward() override;
    void start_dragging() override;
    void toggle_maximized() override;

    // Signal and scheme entry points (called from GTK on the main thread).
    void on_activate();
    void on_exit_event();
    void on_page_request(WebKitURISchemeRequest* request);
    void on_channel_request(WebKitURISchemeRequest* request);
    void on_page_load_started();
    void on_view_close();
    WebKitWebView* automation_web_view() const { return m_view; }
    // The origin of the page the window shows and the command channel answers.
    std::string_view page_origin() const { return m_origins.page; }

private:
    void create_main_window();
    void set_first_size(const config::WindowConfig& window);

    config::AppConfiguration m_configuration;
    command::AppState& m_state;
    ShellOptions m_options;
    ShellOrigins m_origins;
    CommandChannel m_channel;
    command::TaskRunner m_tasks;

    GtkApplication* m_application = nullptr;
    WebKitWebContext* m_context = nullptr;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;

    std::atomic<bool> m_exit_requested = false;
    // Set once the event loop has ended: nothing posted after that would run.
    std::atomic<bool> m_loop_ended = false;
    std::atomic<int> m_exit_code = 0;
    bool m_exit_event_seen = false;
};

} // namespace tavlo::shell
