// The desktop shell on Win32 and the WebView2 runtime.
#include "shell/windows/windows_shell.hpp"

#include <shlwapi.h>
#include <thread>

#include "api/http_status.hpp"
#include "platform/windows/wide.hpp"
#include "shell/channel/ipc_call.hpp"
#include "shell/common/channel_message.hpp"
#include "shell/common/page_events.hpp"
#include "shell/common/page_server.hpp"
#include "shell/window.hpp"
#include "shell/windows/startup_failure.hpp"
#include "shell/windows/webview2_loader.hpp"

namespace tavlo::shell {

namespace {

constexpr std::string_view windows_app_origin = "http://tavlo.localhost";
constexpr UINT run_posted_message = WM_APP + 1;
constexpr const wchar_t* dispatch_class_name = L"VelsaTavloDispatch";

// A string the web view allocated, freed with the allocator it used.
class CoString {
public:
    CoString() = default;
    // A copy would free the same pointer twice.
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { ::CoTaskMemFree(m_text); }
    // For one output parameter per object: text already held is not freed before it is
    // overwritten.
    LPWSTR* put() { return &m_text; }
    [[nodiscard]] std::string utf8() const { return m_text ? platform::from_wide(m_text) : std::string(); }

private:
    LPWSTR m_text = nullptr;
};

bool starts_with_origin(std::string_view address, std::string_view origin) {
    return address.starts_with(origin) && (address.size() == origin.size() || address[origin.size()] == '/' ||
                                           address[origin.size()] == '?' || address[origin.size()] == '#');
}

// The response's headers as the web view takes them: "Name: value" lines joined by CRLF.
std::string header_lines(const ShellResponse& response) {
    // The content type comes first, so the text is not empty even without further headers. The
    // last line gets no CRLF.
    std::string text = "Content-Type: " + response.content_type;
    for (const auto& [name, value] : response.headers)
        text += "\r\n" + name + ": " + value;
    return text;
}

// The answer of a filtered request the shell could not otherwise answer: made once the environment
// exists, so that even a failure to build a response leaves no request to the network, where any
// program listening on the loopback address would answer under the page's own origin.
constexpr int fallback_status = 500;

IStream* memory_stream(const void* data, std::size_t size) {
    return ::SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size));
}

} // namespace

struct WindowsShell::PendingRequest {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
    // The environment the request came through and its fallback answer: a browser process that failed
    // in the meantime has taken the shell's own with it.
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2WebResourceResponse> fallback;
};

namespace {

// The origins of the Windows window: the web view reaches the shell through plain local origins.
ShellOrigins windows_origins() {
    return {std::string(windows_app_origin), std::string(web_message_route), "http://asset.localhost"};
}

} // namespace

std::shared_ptr<ShellBase> make_window(app_config::AppConfiguration configuration, command::AppState& state,
                                       ShellOptions options) {
    return std::make_shared<WindowsShell>(std::move(configuration), state, std::move(options));
}

void show_startup_failure(std::string_view message) {
    // A GUI program's standard error reaches no one: the user reads the box.
    show_failure_box(message);
}

WindowsShell::WindowsShell(app_config::AppConfiguration configuration, command::AppState& state,
                           ShellOptions options)
    : ShellBase(std::move(configuration), state, std::move(options), windows_origins()) {
}

WindowsShell::~WindowsShell() {
    if (m_dispatch)
        ::DestroyWindow(m_dispatch);
}

Status WindowsShell::build() {
    switch (m_instance.claim(m_configuration.identity.identifier, m_options.arguments)) {
    case InstanceRole::First:
        return {};
    case InstanceRole::HandedOver:
        m_handed_over = true;
        return {};
    case InstanceRole::HandOverFailed:
        // The running instance did not take the start: its window is brought forward from here.
        if (MainWindow::bring_running_window_forward()) {
            m_handed_over = true;
            return {};
        }
        return failure("Velsa Tavlo is already running, but its window could not be brought forward.");
    }
    return {};
}

int WindowsShell::run() {
    // A second start: the running instance brings its window forward.
    if (m_handed_over)
        end_process(0);
    m_ui_thread = ::GetCurrentThreadId();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    WNDCLASSEXW dispatch_class{};
    dispatch_class.cbSize = sizeof dispatch_class;
    dispatch_class.lpfnWndProc = dispatch_procedure;
    dispatch_class.hInstance = ::GetModuleHandleW(nullptr);
    dispatch_class.lpszClassName = dispatch_class_name;
    ::RegisterClassExW(&dispatch_class);
    m_dispatch = ::CreateWindowExW(0, dispatch_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   dispatch_class.hInstance, this);
    if (!m_dispatch)
        fail_setup("Windows could not create the program's message window; start Velsa Tavlo again.");
    (void)m_instance.listen([this](const SecondStart&) { bring_main_window_forward(); });

    const app_config::WindowConfig& window = m_configuration.windows.front();
    m_window = std::make_unique<MainWindow>(
        window, m_configuration.window_icon,
        MainWindow::Callbacks{.resized =
                                  [this](RECT client) {
                                      if (m_controller)
                                          m_controller->put_Bounds(client);
                                  },
                              .moved =
                                  [this] {
                                      if (m_controller)
                                          m_controller->NotifyParentWindowPositionChanged();
                                  },
                              .destroyed = [this] { on_window_destroyed(); }});
    if (!m_window->create())
        fail_setup("Windows could not create the window of Velsa Tavlo; start it again.");

    auto loader = load_webview2_loader();
    if (!loader)
        fail_setup(loader.error());
    m_create_environment = *loader;
    auto data_folder = webview2_user_data_folder(m_configuration.identity.identifier);
    if (!data_folder)
        fail_setup(data_folder.error());
    m_user_data_folder = data_folder->native();
    create_environment();

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    on_exit_event();
    end_process(exit_status(0));
}

void WindowsShell::create_environment() {
    auto self = shared_as<WindowsShell>();
    auto* handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>(
        [self](HRESULT result, ICoreWebView2Environment* environment) {
            self->on_environment_created(result, environment);
            return S_OK;
        });
    HRESULT result = m_create_environment(nullptr, m_user_data_folder.c_str(), nullptr, handler);
    handler->Release();
    if (FAILED(result))
        fail_setup(webview_failure_text(result));
}

void WindowsShell::on_environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment)
        fail_setup(webview_failure_text(FAILED(result) ? result : E_FAIL));
    m_environment = ComPtr<ICoreWebView2Environment>::borrow(environment);
    m_fallback_response.reset();
    HRESULT prepared = m_environment->CreateWebResourceResponse(
        nullptr, fallback_status, platform::to_wide(api::reason_phrase(fallback_status).value_or("")).c_str(),
        L"Content-Type: text/plain", m_fallback_response.put());
    if (FAILED(prepared) || !m_fallback_response)
        fail_setup(webview_failure_text(FAILED(prepared) ? prepared : E_FAIL));
    if (!m_window || !m_window->handle())
        return;
    auto self = shared_as<WindowsShell>();
    auto* handler =
        make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                     ICoreWebView2Controller*>([self](HRESULT done, ICoreWebView2Controller* controller) {
            self->on_controller_created(done, controller);
            return S_OK;
        });
    HRESULT created = m_environment->CreateCoreWebView2Controller(m_window->handle(), handler);
    handler->Release();
    if (FAILED(created))
        fail_setup(webview_failure_text(created));
}

void WindowsShell::on_controller_created(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller)
        fail_setup(webview_failure_text(FAILED(result) ? result : E_FAIL));
    if (!m_window || !m_window->handle()) {
        controller->Close();
        return;
    }
    m_controller = ComPtr<ICoreWebView2Controller>::borrow(controller);
    if (FAILED(m_controller->get_CoreWebView2(m_view.put())) || !m_view)
        fail_setup(webview_failure_text(E_FAIL));
    configure_web_view();
    start_app();
}

void WindowsShell::configure_web_view() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_view->get_Settings(settings.put())) && settings) {
        // The command channel: the page's calls and their answers travel as web messages.
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
#ifdef TAVLO_DEV_OVERRIDES
        settings->put_AreDevToolsEnabled(TRUE);
#else
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }
    auto self = shared_as<WindowsShell>();
    EventRegistrationToken token{};

    // Every request of the app origin comes here before the first navigation.
    if (!m_options.dev_server)
        m_view->AddWebResourceRequestedFilter(
            platform::to_wide(std::string(windows_app_origin) + "/*").c_str(),
            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // Nothing is served under the asset origin, but its name is a loopback address where any local
    // program could answer: its requests come here too and get the fallback.
    m_view->AddWebResourceRequestedFilter(platform::to_wide(m_origins.assets + "/*").c_str(),
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    auto* requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            self->on_web_resource_requested(args);
            return S_OK;
        });
    m_view->add_WebResourceRequested(requested, &token);
    requested->Release();

    // Only the top document's messages arrive here: frames have an event of their own, which the shell
    // does not register, so no frame reaches the command channel.
    auto* message = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            self->on_web_message(args);
            return S_OK;
        });
    m_view->add_WebMessageReceived(message, &token);
    message->Release();

    auto* starting = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationStartingEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            args->get_Uri(uri.put());
            // The window shows the pages of its page origin only.
            if (!self->is_own_page(uri.utf8())) {
                args->put_Cancel(TRUE);
                return S_OK;
            }
            self->on_page_started();
            return S_OK;
        });
    m_view->add_NavigationStarting(starting, &token);
    starting->Release();

    auto* new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled without a new web view: no window opens.
            args->put_Handled(TRUE);
            return S_OK;
        });
    m_view->add_NewWindowRequested(new_window, &token);
    new_window->Release();

    auto* close_requested =
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
            [self](ICoreWebView2*, IUnknown*) {
                if (self->m_window)
                    self->m_window->close();
                return S_OK;
            });
    m_view->add_WindowCloseRequested(close_requested, &token);
    close_requested->Release();

    auto* failed = make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            args->get_ProcessFailedKind(&kind);
            // Not from inside the runtime's own callback: the web view may be replaced.
            (void)self->run_on_main_thread([self, kind] { self->on_process_failed(kind); });
            return S_OK;
        });
    m_view->add_ProcessFailed(failed, &token);
    failed->Release();

    // The page reads the channel's route from here.
    m_view->AddScriptToExecuteOnDocumentCreated(
        platform::to_wide(channel_address_script(m_origins.channel)).c_str(), nullptr);

    m_controller->put_Bounds(m_window->client_bounds());
    m_controller->put_IsVisible(TRUE);
    m_view->Navigate(platform::to_wide(page_address()).c_str());
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WindowsShell::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        // The page starts over in a new renderer. A renderer reported unresponsive is left alone: the
        // report repeats every few seconds while a page is busy, and the page may yet finish.
        if (m_view && SUCCEEDED(m_view->Navigate(platform::to_wide(page_address()).c_str())))
            return;
        break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        break;
    default:
        // The runtime brings its helper processes back itself.
        return;
    }
    // The browser process is gone and with it the web view: a new one is made from a new environment.
    if (m_controller)
        m_controller->Close();
    m_view.reset();
    m_controller.reset();
    m_environment.reset();
    m_fallback_response.reset();
    create_environment();
}

void WindowsShell::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    // Only requests of the page origin and the asset origin pass the filters; each is answered, with
    // the fallback when nothing better can be had.
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
        if (m_fallback_response)
            args->put_Response(m_fallback_response.get());
        return;
    }
    std::string address = uri.utf8();
    if (m_options.dev_server || !starts_with_origin(address, windows_app_origin)) {
        if (m_fallback_response)
            args->put_Response(m_fallback_response.get());
        return;
    }
    serve_page_file(ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(args),
                    encoded_path_of(address));
}

void WindowsShell::respond(PendingRequest* pending, const ShellResponse* response, IStream* body) {
    std::unique_ptr<PendingRequest> done(pending);
    ComPtr<ICoreWebView2WebResourceResponse> answer;
    if (response && done->environment &&
        FAILED(done->environment->CreateWebResourceResponse(
            body, response->status,
            platform::to_wide(api::reason_phrase(response->status).value_or("")).c_str(),
            platform::to_wide(header_lines(*response)).c_str(), answer.put())))
        answer.reset();
    if (!answer)
        answer = done->fallback;
    if (answer)
        done->args->put_Response(answer.get());
    if (done->deferral)
        done->deferral->Complete();
}

void WindowsShell::serve_page_file(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                                   std::string path) {
    auto* pending = new PendingRequest{std::move(args), {}, m_environment, m_fallback_response};
    if (FAILED(pending->args->GetDeferral(pending->deferral.put())) || !pending->deferral) {
        // Without a deferral the request is settled when this returns: the fallback answers it now.
        respond(pending, nullptr, nullptr);
        return;
    }
    // Decoding a large image takes a while: files are decoded on a worker thread, and the answer is
    // handed to the web view back on the UI thread.
    std::thread([self = shared_as<WindowsShell>(), pending, path = std::move(path)] {
        auto response = std::make_shared<ShellResponse>(serve_page(
            self->m_configuration.assets, self->m_configuration.security.content_security_policy, path));
        // The stream holds its own copy, so the decoded file is freed here, off the UI thread.
        IStream* body = memory_stream(response->body.data(), response->body.size());
        // Without the stream there is no body to give: the fallback answers instead.
        bool complete = body != nullptr;
        response->body = {};
        if (!self->run_on_main_thread([self, pending, response, body, complete] {
                self->respond(pending, complete ? response.get() : nullptr, body);
                if (body)
                    body->Release();
            }) &&
            body)
            body->Release();
    }).detach();
}

void WindowsShell::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString source;
    CoString text;
    if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(text.put())))
        return;
    // A message that is no call has no id to answer; the page's own calls always are.
    auto message = read_channel_message(text.utf8());
    if (!message)
        return;
    std::string page = source.utf8();
    ChannelCall call{message->command,           std::string(channel::origin_of(page)), page, true,
                     "text/plain;charset=UTF-8", std::move(message->arguments)};
    // The answer may come from a task thread; the web view is only touched on this one.
    SendResponse send = [self = shared_as<WindowsShell>(),
                         id = std::move(message->id)](ShellResponse response) {
        self->run_now_or_on_main_thread(
            [self, text = channel_answer_message(id, response)] { self->post_answer(text); });
    };
    m_channel.handle_call(call, std::move(send), command_context(), *this);
}

void WindowsShell::post_answer(const std::string& message) {
    if (!m_view)
        return;
    // Answers reach the top document, and only while it is the application's own page.
    CoString source;
    if (FAILED(m_view->get_Source(source.put())) || !is_own_page(source.utf8()))
        return;
    m_view->PostWebMessageAsJson(platform::to_wide(message).c_str());
}

void WindowsShell::start_dragging() {
    if (m_window)
        m_window->start_dragging();
}

void WindowsShell::toggle_maximized() {
    if (m_window)
        m_window->toggle_maximized();
}

void WindowsShell::on_window_destroyed() {
    if (m_controller)
        m_controller->Close();
    m_view.reset();
    m_controller.reset();
    ::PostQuitMessage(exit_status(0));
}

LRESULT CALLBACK WindowsShell::dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW and is sent before that call
    // returns. It must still reach DefWindowProcW below, whose result allows creation to continue.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == run_posted_message) {
        // The pointer is null for messages that arrive before WM_NCCREATE has stored it.
        if (auto* self = reinterpret_cast<WindowsShell*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->run_posted_work();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Runs one piece of work per message. It is moved out and the lock released first, because the
// work may call post() itself and would otherwise block on the same mutex.
void WindowsShell::run_posted_work() {
    std::function<void()> work;
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_queue.empty())
            return;
        work = std::move(m_queue.front());
        m_queue.pop_front();
    }
    work();
}

bool WindowsShell::post_impl(std::function<void()> work) {
    if (!m_dispatch)
        return false;
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(work));
    }
    // One message per piece of work, so that work runs in posting order, always later.
    ::PostMessageW(m_dispatch, run_posted_message, 0, 0);
    return true;
}

bool WindowsShell::on_main_thread_impl() const {
    return ::GetCurrentThreadId() == m_ui_thread;
}

void WindowsShell::run_script_impl(const std::string& script) {
    if (m_view)
        m_view->ExecuteScript(platform::to_wide(script).c_str(), nullptr);
}

void WindowsShell::close_impl() {
    if (m_window && m_window->handle())
        ::DestroyWindow(m_window->handle());
    else
        ::PostQuitMessage(exit_status(0));
}

void WindowsShell::bring_forward_impl() {
    if (m_window)
        m_window->bring_forward();
}

} // namespace tavlo::shell
