// The desktop shell on Win32 and the WebView2 runtime.
#include "shell/windows/windows_shell.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <shlwapi.h>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "config/asset_request.hpp"
#include "config/ipc_call.hpp"
#include "platform/windows/wide.hpp"
#include "shell/windows/startup_failure.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::shell {

namespace {

// The web view reaches the shell through plain local origins; the policy names the channel's.
constexpr std::string_view windows_app_origin = "http://tavlo.localhost";
constexpr std::string_view channel_origin = "http://ipc.localhost";
constexpr UINT run_posted_message = WM_APP + 1;
constexpr const wchar_t* dispatch_class_name = L"VelsaTavloDispatch";
constexpr const char* allow_origin_header = "Access-Control-Allow-Origin";

// A string the web view allocated, freed with the allocator it used.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { ::CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    [[nodiscard]] std::string utf8() const { return m_text ? platform::from_wide(m_text) : std::string(); }

private:
    LPWSTR m_text = nullptr;
};

// The raw (still percent-encoded) path of an address, without its query or fragment.
std::string path_of(std::string_view address, std::string_view origin) {
    std::string_view rest = address.substr(origin.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string("/") : std::string(rest);
}

bool starts_with_origin(std::string_view address, std::string_view origin) {
    return address.starts_with(origin) && (address.size() == origin.size() || address[origin.size()] == '/' ||
                                           address[origin.size()] == '?' || address[origin.size()] == '#');
}

std::string response_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text;
    for (const auto& [name, value] : headers) {
        if (!text.empty())
            text += "\r\n";
        text += name + ": " + value;
    }
    return text;
}

IStream* memory_stream(const void* data, std::size_t size) {
    return ::SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size));
}

std::string read_stream(IStream* stream) {
    std::string body;
    if (!stream)
        return body;
    char buffer[4096];
    while (true) {
        ULONG read = 0;
        HRESULT result = stream->Read(buffer, sizeof buffer, &read);
        if (FAILED(result) || read == 0)
            break;
        body.append(buffer, read);
        if (result == S_FALSE)
            break;
    }
    return body;
}

std::optional<std::string> request_header(ICoreWebView2WebResourceRequest* request, const wchar_t* name) {
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(request->get_Headers(headers.put())) || !headers)
        return std::nullopt;
    BOOL present = FALSE;
    if (FAILED(headers->Contains(name, &present)) || !present)
        return std::nullopt;
    CoString value;
    if (FAILED(headers->GetHeader(name, value.put())))
        return std::nullopt;
    return value.utf8();
}

} // namespace

struct WindowsShell::PendingRequest {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
};

namespace {

// Answers one call of the command channel exactly once, from whichever thread the answer comes; the
// web view's objects are only touched back on the UI thread.
class ChannelReply {
public:
    ChannelReply(std::shared_ptr<WindowsShell> shell, WindowsShell::PendingRequest* pending,
                 std::string page_origin)
        : m_shell(std::move(shell)), m_pending(pending), m_page_origin(std::move(page_origin)) {}

    ~ChannelReply() {
        // A body that dropped its responder must not leave the page waiting for ever.
        if (m_pending)
            answer(std::unexpected(json::OrderedJson("The command ended without an answer.")));
    }

    ChannelReply(const ChannelReply&) = delete;
    ChannelReply& operator=(const ChannelReply&) = delete;

    void answer(const app::CommandOutcome& outcome) { finish(outcome, config::Access::Allowed); }

    // A call the access check turned down: it did not run, and its caller may read why.
    void refuse(std::string_view command) {
        finish(std::unexpected(json::OrderedJson(config::command_refused_text(command))),
               config::Access::Refused);
    }

private:
    void finish(const app::CommandOutcome& outcome, config::Access access) {
        WindowsShell::PendingRequest* pending = std::exchange(m_pending, nullptr);
        if (!pending)
            return;
        const json::OrderedJson& value = outcome ? *outcome : outcome.error();
        std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        int status = outcome ? 200 : 400;
        std::string headers = response_headers(
            {{"Content-Type", "application/json"},
             {allow_origin_header, std::string(config::answer_readable_by(access, m_page_origin))}});
        (void)m_shell->run_on_main_thread(
            [shell = m_shell, pending, status, text = std::move(text), headers = std::move(headers)] {
                IStream* body = memory_stream(text.data(), text.size());
                shell->respond(pending, status, status == 200 ? "OK" : "Bad Request", headers, body);
                if (body)
                    body->Release();
            });
    }

    std::shared_ptr<WindowsShell> m_shell;
    WindowsShell::PendingRequest* m_pending;
    std::string m_page_origin;
};

} // namespace

WindowsShell::WindowsShell(config::AppConfiguration configuration, app::AppState& state,
                           WindowsShellOptions options, std::vector<std::string> arguments)
    : m_configuration(std::move(configuration)), m_state(state), m_options(options),
      m_arguments(std::move(arguments)),
      m_page_origin(options.dev_server ? std::string(config::origin_of(m_configuration.front_end.dev_url))
                                       : std::string(windows_app_origin)) {}

WindowsShell::~WindowsShell() {
    if (m_dispatch)
        ::DestroyWindow(m_dispatch);
}

Status WindowsShell::build() {
    if (m_instance.claim(m_configuration.identity.identifier, m_arguments) == InstanceRole::HandedOver)
        m_handed_over = true;
    return {};
}

int WindowsShell::run() {
    if (m_handed_over) {
        // A second start: the running instance brings its window forward.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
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

    const config::WindowConfig& window = m_configuration.windows.front();
    m_window = std::make_unique<MainWindow>(
        window, m_configuration.window_icon,
        MainWindow::Callbacks{.resized =
                                  [this](RECT client) {
                                      if (m_controller)
                                          m_controller->put_Bounds(client);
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
    // Task threads may still hold the state; end the process without running static destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(m_exit_code);
}

void WindowsShell::create_environment() {
    auto self = shared_from_this();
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
    if (!m_window || !m_window->handle())
        return;
    auto self = shared_from_this();
    auto* handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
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
    if (!m_setup_done) {
        m_setup_done = true;
        app::setup_app(shared_from_this());
    }
}

void WindowsShell::configure_web_view() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(m_view->get_Settings(settings.put())) && settings) {
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
#ifdef TAVLO_DEV_OVERRIDES
        settings->put_AreDevToolsEnabled(TRUE);
#else
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }
    auto self = shared_from_this();
    EventRegistrationToken token{};

    // Every request of the app origin and of the channel comes here before the first navigation.
    if (!m_options.dev_server)
        m_view->AddWebResourceRequestedFilter(platform::to_wide(std::string(windows_app_origin) + "/*").c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_view->AddWebResourceRequestedFilter(platform::to_wide(std::string(channel_origin) + "/*").c_str(),
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    auto* requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            self->on_web_resource_requested(args);
            return S_OK;
        });
    m_view->add_WebResourceRequested(requested, &token);
    requested->Release();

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
            // A new page starts without subscriptions.
            self->m_listeners.clear();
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

    auto* close_requested = make_handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
        [self](ICoreWebView2*, IUnknown*) {
            if (self->m_window)
                self->m_window->close();
            return S_OK;
        });
    m_view->add_WindowCloseRequested(close_requested, &token);
    close_requested->Release();

    auto* failed = make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs*>(
        [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
            // Not from inside the runtime's own callback: the web view may be replaced.
            (void)self->run_on_main_thread([self] { self->on_process_failed(); });
            return S_OK;
        });
    m_view->add_ProcessFailed(failed, &token);
    failed->Release();

    // The page reads the channel's address from here.
    std::string channel_script =
        fmt::format("window.__TAVLO_CHANNEL__={};", json::OrderedJson(std::string(channel_origin) + "/").dump());
    m_view->AddScriptToExecuteOnDocumentCreated(platform::to_wide(channel_script).c_str(), nullptr);

    m_controller->put_Bounds(m_window->client_bounds());
    m_controller->put_IsVisible(TRUE);
    m_view->Navigate(platform::to_wide(page_address()).c_str());
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::string WindowsShell::page_address() const {
    if (m_options.dev_server)
        return std::string(m_configuration.front_end.dev_url);
    const auto& page = m_configuration.windows.front().page;
    return fmt::format("{}/{}", windows_app_origin, page == "index.html" ? "" : page);
}

bool WindowsShell::is_own_page(std::string_view address) const {
    return address == m_page_origin || address.starts_with(m_page_origin + "/");
}

void WindowsShell::on_process_failed() {
    // The page starts over; when the browser process itself is gone, so is the web view, and a new
    // one is made from a new environment.
    if (m_view && SUCCEEDED(m_view->Navigate(platform::to_wide(page_address()).c_str())))
        return;
    if (m_controller)
        m_controller->Close();
    m_view.reset();
    m_controller.reset();
    m_environment.reset();
    create_environment();
}

void WindowsShell::on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request)
        return;
    CoString uri;
    request->get_Uri(uri.put());
    std::string address = uri.utf8();
    auto held = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::borrow(args);
    if (starts_with_origin(address, channel_origin))
        answer_channel_call(std::move(held), path_of(address, channel_origin));
    else if (!m_options.dev_server && starts_with_origin(address, windows_app_origin))
        serve_page_file(std::move(held), path_of(address, windows_app_origin));
}

void WindowsShell::respond(PendingRequest* pending, int status, std::string_view reason, std::string headers,
                           IStream* body) {
    std::unique_ptr<PendingRequest> done(pending);
    if (m_environment) {
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(m_environment->CreateWebResourceResponse(body, status,
                                                               platform::to_wide(reason).c_str(),
                                                               platform::to_wide(headers).c_str(),
                                                               response.put())) &&
            response)
            done->args->put_Response(response.get());
    }
    if (done->deferral)
        done->deferral->Complete();
}

void WindowsShell::serve_page_file(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, std::string path) {
    auto* pending = new PendingRequest{std::move(args), {}};
    pending->args->GetDeferral(pending->deferral.put());
    // Decoding a large image takes a while: files are decoded on a worker thread, and the answer is
    // handed to the web view back on the UI thread.
    std::thread([self = shared_from_this(), pending, path = std::move(path)] {
        auto served = config::serve_asset(self->m_configuration.assets,
                                          self->m_configuration.security.content_security_policy, path);
        int status = 404;
        std::string headers;
        IStream* body = nullptr;
        if (served) {
            status = 200;
            std::vector<std::pair<std::string, std::string>> fields{{"Content-Type", served->content_type}};
            if (served->content_security_policy)
                fields.emplace_back("Content-Security-Policy", *served->content_security_policy);
            headers = response_headers(fields);
            body = memory_stream(served->body.data(), served->body.size());
        } else {
            headers = response_headers({{"Content-Type", "text/plain"}});
        }
        served.reset();
        if (!self->run_on_main_thread([self, pending, status, headers = std::move(headers), body] {
                self->respond(pending, status, status == 200 ? "OK" : "Not Found", headers, body);
                if (body)
                    body->Release();
            }) &&
            body)
            body->Release();
    }).detach();
}

void WindowsShell::answer_channel_call(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                                       std::string path) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.put());
    CoString method_text;
    request->get_Method(method_text.put());
    std::string method = method_text.utf8();
    CoString source;
    m_view->get_Source(source.put());
    auto origin_header = request_header(request.get(), L"Origin");
    config::CallSite site{config::main_window_label,
                          config::classify_call_origin(origin_header, source.utf8(), m_page_origin)};

    auto* pending = new PendingRequest{std::move(args), {}};
    pending->args->GetDeferral(pending->deferral.put());
    if (method == "OPTIONS") {
        // A caller of another origin passes the preflight only to reach its refusal.
        auto access =
            site.origin == config::PageOrigin::Local ? config::Access::Allowed : config::Access::Refused;
        respond(pending, 204, "No Content",
                response_headers({{allow_origin_header, std::string(config::answer_readable_by(access, m_page_origin))},
                                  {"Access-Control-Allow-Methods", "POST"},
                                  {"Access-Control-Allow-Headers", "Content-Type"}}),
                nullptr);
        return;
    }
    auto reply = std::make_shared<ChannelReply>(shared_from_this(), pending, m_page_origin);
    std::string command = config::command_name_from_path(path);
    if (method != "POST" ||
        config::check_access(m_configuration.permissions, site, command) == config::Access::Refused) {
        reply->refuse(command);
        return;
    }
    auto content_type = request_header(request.get(), L"Content-Type").value_or("");
    ComPtr<IStream> content;
    request->get_Content(content.put());
    const std::string body = read_stream(content.get());
    auto arguments = config::decode_call_arguments(command, content_type, body);
    if (!arguments) {
        reply->answer(std::unexpected(json::OrderedJson(arguments.error())));
        return;
    }
    if (config::parse_builtin(command)) {
        reply->answer(handle_builtin(command, *arguments));
        return;
    }
    app::CommandCall call;
    call.name = command;
    call.arguments = std::move(*arguments);
    call.exact_arguments = config::exact_call_arguments(content_type, body);
    call.respond = [reply](app::CommandOutcome outcome) { reply->answer(outcome); };
    app::CommandContext context{m_state, shared_from_this(), m_tasks};
    if (!app::invoke_handler(context, std::move(call)))
        reply->answer(std::unexpected(json::OrderedJson(app::command_not_found_text(command))));
}

app::CommandOutcome WindowsShell::handle_builtin(const std::string& command,
                                                 const std::optional<nlohmann::json>& arguments) {
    auto builtin = *config::parse_builtin(command);
    app::CommandArgs args(command, arguments);
    auto rejection = [](std::string text) { return std::unexpected(json::OrderedJson(std::move(text))); };

    if (builtin.group == "events" && (builtin.command == "listen" || builtin.command == "unlisten")) {
        auto event = args.text("event");
        if (!event)
            return rejection(event.error());
        auto handler = args.value("handler");
        if (!handler)
            return rejection(handler.error());
        if (!(*handler)->is_number_integer())
            return rejection(args.invalid("handler", app::invalid_type_of(**handler, "an integer")));
        auto id = (*handler)->get<long long>();
        if (builtin.command == "listen")
            m_listeners[*event].insert(id);
        else
            m_listeners[*event].erase(id);
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "start_dragging") {
        if (m_window)
            m_window->start_dragging();
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "drag_region_toggle_maximize") {
        if (m_window)
            m_window->toggle_maximized();
        return json::OrderedJson(nullptr);
    }
    // Granted to the page, but not offered by this shell: the page uses none of the others.
    return rejection(app::command_not_found_text(command));
}

void WindowsShell::on_window_destroyed() {
    if (m_controller)
        m_controller->Close();
    m_view.reset();
    m_controller.reset();
    ::PostQuitMessage(m_exit_code);
}

void WindowsShell::on_exit_event() {
    if (m_exit_event_seen)
        return;
    m_exit_event_seen = true;
    // The loop has ended; later posts report that they failed.
    m_loop_ended = true;
    updater_bridge::updater_bridge_cleanup();
}

LRESULT CALLBACK WindowsShell::dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == run_posted_message) {
        if (auto* self = reinterpret_cast<WindowsShell*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->run_posted_work();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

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

void WindowsShell::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(work));
    }
    // One message per piece of work, so that work runs in posting order, always later.
    ::PostMessageW(m_dispatch, run_posted_message, 0, 0);
}

void WindowsShell::emit(std::string_view event, const json::OrderedJson& payload) {
    // An event that can no longer be posted is dropped, as every failure to deliver one.
    (void)run_on_main_thread([self = shared_from_this(), event = std::string(event), payload] {
        auto found = self->m_listeners.find(event);
        if (!self->m_view || found == self->m_listeners.end())
            return;
        for (long long handler : found->second) {
            json::OrderedJson delivered{{"event", event}, {"id", handler}, {"payload", payload}};
            std::string script =
                fmt::format("window.__tavloShell&&window.__tavloShell.deliver({},{})", handler,
                            delivered.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
            self->m_view->ExecuteScript(platform::to_wide(script).c_str(), nullptr);
        }
    });
}

bool WindowsShell::run_on_main_thread(std::function<void()> work) {
    if (m_loop_ended || !m_dispatch)
        return false;
    post(std::move(work));
    return true;
}

void WindowsShell::exit(int code) {
    m_exit_code = code;
    (void)run_on_main_thread([self = shared_from_this()] {
        if (self->m_window && self->m_window->handle())
            ::DestroyWindow(self->m_window->handle());
        else
            ::PostQuitMessage(self->m_exit_code);
    });
}

void WindowsShell::bring_main_window_forward() {
    auto forward = [self = shared_from_this()] {
        if (self->m_window)
            self->m_window->bring_forward();
    };
    if (::GetCurrentThreadId() == m_ui_thread)
        forward();
    else
        (void)run_on_main_thread(std::move(forward));
}

} // namespace tavlo::shell
