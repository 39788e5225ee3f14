// The desktop shell on Win32 and the WebView2 runtime: one window "main" showing the embedded page
// under http://tavlo.localhost, the page's command channel as web messages, events to the page,
// single instance and exit.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/command.hpp"
#include "command/task_runner.hpp"
#include "result/result.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/command_channel.hpp"
#include "shell/common/shell_origins.hpp"
#include "shell/common/shell_response.hpp"
#include "shell/windows/com_handler.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/single_instance.hpp"
#include "shell/windows/webview2_interfaces.hpp"

namespace tavlo::shell {

struct WindowsShellOptions {
    // Development builds only: the window shows the page of the configuration's development server,
    // and the command channel answers that page.
    bool dev_server = false;
};

// The origins of the Windows window: the web view reaches the shell through plain local origins.
[[nodiscard]] ShellOrigins windows_origins();

class WindowsShell final : public command::AppHandle,
                           public WindowControls,
                           public std::enable_shared_from_this<WindowsShell> {
public:
    WindowsShell(config::AppConfiguration configuration, command::AppState& state,
                 WindowsShellOptions options, std::vector<std::string> arguments);
    ~WindowsShell() override;

    WindowsShell(const WindowsShell&) = delete;
    WindowsShell& operator=(const WindowsShell&) = delete;

    // Claims the single instance; a second start hands its arguments to the running instance here.
    [[nodiscard]] Status build();

    // Runs the message loop and ends the process with the application's exit code; a second start
    // ends with 0 at once.
    [[nodiscard]] int run();

    void emit(std::string_view event, const json::OrderedJson& payload) override;
    bool run_on_main_thread(std::function<void()> work) override;
    void exit(int code) override;
    void bring_main_window_forward() override;

    void start_dragging() override;
    void toggle_maximized() override;

    // One request of the page that the shell answers; its COM objects are touched on the UI thread only.
    struct PendingRequest;

    // Answers a pending request and completes its deferral, with the fallback answer when `response` is
    // null or cannot be made into a response; UI thread only.
    void respond(PendingRequest* pending, const ShellResponse* response, IStream* body);

private:
    static LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_posted_work();
    void post(std::function<void()> work);

    void create_environment();
    void on_environment_created(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller_created(HRESULT result, ICoreWebView2Controller* controller);
    void configure_web_view();
    void on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void serve_page_file(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, std::string path);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void post_answer(const std::string& message);
    [[nodiscard]] std::string page_address() const;
    [[nodiscard]] bool is_own_page(std::string_view address) const;
    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void on_window_destroyed();
    void on_exit_event();

    config::AppConfiguration m_configuration;
    command::AppState& m_state;
    WindowsShellOptions m_options;
    std::vector<std::string> m_arguments;
    ShellOrigins m_origins;
    CommandChannel m_channel;
    command::TaskRunner m_tasks;

    SingleInstance m_instance;
    bool m_handed_over = false;
    std::unique_ptr<MainWindow> m_window;
    HWND m_dispatch = nullptr;
    DWORD m_ui_thread = 0;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;

    CreateCoreWebView2EnvironmentWithOptionsFunction m_create_environment = nullptr;
    std::wstring m_user_data_folder;
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2WebResourceResponse> m_fallback_response;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_view;
    bool m_setup_done = false;

    std::atomic<bool> m_loop_ended = false;
    std::atomic<int> m_exit_code = 0;
    bool m_exit_event_seen = false;
};

} // namespace tavlo::shell
