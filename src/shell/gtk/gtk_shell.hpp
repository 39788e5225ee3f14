// The desktop shell on GTK 3 and WebKitGTK: one window "main" showing the embedded page, the page's
// command channel to the dispatcher, events to the page, single instance and exit.
#pragma once

#include <string>

#include "result/result.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/shell_base.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tavlo::shell {

class GtkShell final : public ShellBase {
public:
    // With "--automation" among the arguments, WebKitWebDriver may drive the window: the one web
    // view is handed to its automation session.
    GtkShell(app_config::AppConfiguration configuration, command::AppState& state, ShellOptions options);
    ~GtkShell() override;

    // Signal and scheme entry points (called from GTK on the main thread).
    void on_activate();
    void on_page_request(WebKitURISchemeRequest* request);
    void on_channel_request(WebKitURISchemeRequest* request);
    void on_view_close();
    void on_shutdown();
    WebKitWebView* automation_web_view() const { return m_view; }
    // The origin of the page the window shows and the command channel answers.
    std::string_view page_origin() const { return m_origins.page; }

private:
    // Creates the application and registers it under the configuration's identifier; this is where a
    // second start learns that an instance already runs.
    Status build() override;
    // Runs the application's loop. A second start only hands its activation to the running instance
    // and ends with 0; the first runs until the window closes or exit() is asked for.
    int run() override;
    bool post_impl(std::function<void()> work) override;
    bool on_main_thread_impl() const override;

    void create_main_window();
    void set_first_size(const app_config::WindowConfig& window);
    void run_script_impl(const std::string& script) override;
    void start_dragging() override;
    void toggle_maximized() override;
    void bring_forward_impl() override;
    void close_impl() override;

    bool m_automation = false;
    GtkApplication* m_application = nullptr;
    WebKitWebContext* m_context = nullptr;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
};

} // namespace tavlo::shell
