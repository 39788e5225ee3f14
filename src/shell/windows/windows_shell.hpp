// The desktop shell on Win32 and the WebView2 runtime: one window "main" showing the embedded page
// under http://tavlo.localhost, the page's command channel as web messages, events to the page,
// single instance and exit.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <windows.h>

#include "result/result.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/shell_base.hpp"
#include "shell/common/shell_response.hpp"
#include "shell/windows/com_handler.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/single_instance.hpp"
#include "shell/windows/webview2_interfaces.hpp"

namespace tavlo::shell {

class WindowsShell final : public ShellBase {
public:
    WindowsShell(app_config::AppConfiguration configuration, command::AppState& state, ShellOptions options);
    ~WindowsShell() override;

    // One request of the page that the shell answers; its COM objects are touched on the UI thread only.
    struct PendingRequest;

    // Answers a pending request and completes its deferral, with the fallback answer when `response` is
    // null or cannot be made into a response; UI thread only.
    void respond(PendingRequest* pending, const ShellResponse* response, IStream* body);

private:
    // Claims the single instance; a second start hands its arguments to the running instance here.
    Status build() override;
    // Runs the message loop and ends the process with the application's exit code; a second start
    // ends with 0 at once.
    int run() override;
    static LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    bool post_impl(std::function<void()> work) override;
    void run_posted_work();
    bool on_main_thread_impl() const override;

    void create_environment();
    void on_environment_created(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller_created(HRESULT result, ICoreWebView2Controller* controller);
    void configure_web_view();
    void on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void serve_page_file(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, std::string path);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void post_answer(const std::string& message);
    void run_script_impl(const std::string& script) override;
    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

    void start_dragging() override;
    void toggle_maximized() override;
    void bring_forward_impl() override;
    void close_impl() override;
    void on_window_destroyed();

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
};

} // namespace tavlo::shell
