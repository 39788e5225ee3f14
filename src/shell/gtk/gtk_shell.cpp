// The desktop shell on GTK 3 and WebKitGTK.
#include "shell/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "shell/channel/ipc_call.hpp"
#include "shell/common/first_window_size.hpp"
#include "shell/common/page_events.hpp"
#include "shell/common/page_server.hpp"
#include "shell/window.hpp"

namespace tavlo::shell {

namespace {

// Runs one GTK window around a WebKit view and supplies the toolkit steps that ShellBase asks for.
// build() registers the application, run() enters its loop, and the first activation creates the
// window and then starts the application; a later one brings the window forward. Requests for page
// files are answered on worker threads, command requests go through the shared channel, and both
// are finished on the main thread. The window and view pointers belong to that thread and become
// null when the window is destroyed, so the methods that use them later check them first.
constexpr const char* log_domain = "tavlo";

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
// Takes over a reference the caller already holds and drops it at the end of the scope. It adds
// none, so a borrowed pointer must not be put in one.
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

bool on_main_thread() {
    // The default context is owned by the thread that is running its loop. Before run() enters the
    // loop this is false even on the main thread, and run_now_or_on_main_thread then posts its
    // work instead of running it.
    return g_main_context_is_owner(g_main_context_default());
}

void post_to_main(std::function<void()> work) {
    // GLib carries a single pointer, so the function moves to the heap. The destroy callback frees
    // it when the source goes away, whether or not the work has run.
    auto* boxed = new std::function<void()>(std::move(work));
    // Always queued, never run in place, so posted work keeps its order and runs "later".
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Bodies from this size on are decoded images, whose memory is returned to the system once freed.
constexpr std::size_t large_body_size = 512 * 1024;

void finish_with_response(WebKitURISchemeRequest* request, ShellResponse answer) {
    // A missing file becomes a failed load with the answer's text as the error message; its
    // status, content type and headers are not passed on.
    if (answer.status == not_found_status) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.body_text().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body moves to the heap and GBytes points into it without copying. The vector must live
    // until the last reference to the bytes is dropped, when the free function deletes it.
    auto* vector = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        vector->data(), vector->size(),
        [](gpointer data) {
            auto* done = static_cast<std::vector<std::uint8_t>*>(data);
            // Read before the delete, as the size is gone afterwards. A body of 524288 bytes
            // already counts as large, one of 524287 does not.
            const bool large = done->size() >= large_body_size;
            delete done;
            // The decoded artwork is freed on whichever thread drops it, and the allocator would keep
            // those pages in that thread's arena for good: hand them back to the system.
            if (large)
                malloc_trim(0);
        },
        vector);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The size is taken before the local reference to the bytes is dropped; after that only the
    // stream keeps them alive.
    auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return {};
    // The body stream is handed over with its reference, which this releases on return.
    GObjectPtr<GInputStream> owned(stream);
    std::string body;
    char buffer[4096];
    while (true) {
        gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        // Zero marks the end of the stream and a negative count an error; both end the loop with
        // what has been read so far. A body of 10000 bytes takes at least three reads, the buffer
        // holding 4096.
        if (read <= 0)
            break;
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

std::optional<std::string> header_value(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers)
        return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name);
    // A header that is absent gives nullopt, which callers can tell from one sent with an empty
    // value.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The raw (still percent-encoded) path of a request's address.
std::string encoded_path(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    return encoded_path_of(uri ? uri : "");
}

// One page request on its way through the worker thread. The path and the response are the job's
// own, while the assets and the policy refer to data held elsewhere, which must outlive the job.
struct PageJob {
    const assets::AssetProvider* assets;
    std::string_view policy;
    std::string path;
    ShellResponse response;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
    // Requests for a new window are refused whatever their address, even one of the page origin.
    // TRUE tells WebKit that the decision has been made here; FALSE leaves it to the default
    // handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view address = uri ? uri : "";
    // The window shows the pages of its page origin only; every other address is refused.
    if (belongs_to_page_origin(static_cast<GtkShell*>(self)->page_origin(), address))
        return FALSE;
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "navigation to %s refused", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The origins of the Linux window: the page and its channel on schemes of their own.
ShellOrigins gtk_origins() {
    return {std::string(channel::app_origin), fmt::format("{}://localhost/", channel::ipc_scheme),
            "asset://localhost"};
}

bool wants_automation(const std::vector<std::string>& arguments) {
    // Starts at 1 because the first argument is the program's name.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "--automation")
            return true;
    return false;
}

} // namespace

std::shared_ptr<ShellBase> make_window(app_config::AppConfiguration configuration, command::AppState& state,
                                       ShellOptions options) {
    // The window has to be owned by a shared_ptr from the start, as the base class calls
    // shared_from_this() when it posts work or builds a command context.
    return std::make_shared<GtkShell>(std::move(configuration), state, std::move(options));
}

void show_startup_failure(std::string_view) {
    // The line on standard error is what the user of a Linux window reads.
}

// The automation flag is read from m_options, which the base class has filled by then; the
// parameter itself has been moved from.
GtkShell::GtkShell(app_config::AppConfiguration configuration, command::AppState& state, ShellOptions options)
    : ShellBase(std::move(configuration), state, std::move(options), gtk_origins()),
      m_automation(wants_automation(m_options.arguments)) {
}

// run() ends the process without returning, so this matters for a window that never got that far,
// for example when registration failed in build().
GtkShell::~GtkShell() {
    if (m_application)
        g_object_unref(m_application);
}

Status GtkShell::build() {
    // GTK would end the process itself when the display cannot be opened (at registration, which
    // initialises it); opening it here first makes that one more start-up failure of our own.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        return failure(fmt::format("cannot open display: {}", display ? display : ""));
    }
    std::string identifier(m_configuration.identity.identifier);
    // The identifier is what makes a second start find the first: a process registering the same
    // one becomes a remote of the running instance.
    m_application = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(m_application, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                         static_cast<GtkShell*>(self)->on_activate();
                     }),
                     this);
    g_signal_connect(
        m_application, "shutdown",
        G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkShell*>(self)->on_shutdown(); }), this);
    GError* error = nullptr;
    // Registration also succeeds for a second start, so build() reports no failure there; the
    // difference shows in run(), which forwards the activation.
    if (!g_application_register(G_APPLICATION(m_application), nullptr, &error)) {
        // The message is copied before the error that holds it is freed.
        std::string text = error ? error->message : "the application could not be registered";
        if (error)
            g_error_free(error);
        return failure(text);
    }
    return {};
}

int GtkShell::run() {
    std::string program = m_options.arguments.empty() ? "tavlo" : m_options.arguments.front();
    // GApplication is given the program's name alone. Arguments such as "--automation" stay in
    // m_options and are not parsed by it.
    char* arguments[] = {program.data(), nullptr};
    // A second start ends here: the activation goes to the running instance and the loop returns 0.
    int status = g_application_run(G_APPLICATION(m_application), 1, arguments);
    end_process(exit_status(status));
}

void GtkShell::on_activate() {
    if (m_window) {
        // A second start of the program: bring the window forward.
        g_log(log_domain, G_LOG_LEVEL_DEBUG, "second start: bringing window main forward");
        bring_main_window_forward();
        return;
    }
    create_main_window();
    start_app();
}

void GtkShell::on_shutdown() {
    // The application shuts down once its loop has ended.
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "exit event: cleaning up the update bridge");
    on_exit_event();
}

void GtkShell::create_main_window() {
    const app_config::WindowConfig& window = m_configuration.windows.front();

    // Scrollbars take layout space, as they do in the Windows web view; overlay scrollbars would lie
    // over the page's content, the rows' menu buttons among it. The web view follows this setting.
    if (GtkSettings* gtk_settings = gtk_settings_get_default())
        g_object_set(gtk_settings, "gtk-overlay-scrolling", FALSE, nullptr);

    // An ephemeral context keeps the web view's data in memory and writes no cookies, cache or
    // storage to disk.
    m_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_automation_allowed(m_context, m_automation);
    if (m_automation) {
        g_signal_connect(m_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Velsa Tavlo");
                             webkit_application_info_set_version(info, TAVLO_VERSION_MAJOR,
                                                                 TAVLO_VERSION_MINOR, TAVLO_VERSION_PATCH);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             // The session asks for a view to drive. The one returned must have
                             // been created as controlled by automation, which is why the view
                             // below gets that property.
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                                     return static_cast<GtkShell*>(shell)->automation_web_view();
                                 }),
                                 self);
                         }),
                         this);
    }

    std::string app_scheme(channel::app_scheme);
    std::string ipc_scheme(channel::ipc_scheme);
    // Both schemes have to be registered before the first load, which already goes through the
    // page scheme. The handlers receive a plain pointer that holds no reference to the shell.
    webkit_web_context_register_uri_scheme(
        m_context, app_scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkShell*>(self)->on_page_request(request);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        m_context, ipc_scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkShell*>(self)->on_channel_request(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme.c_str());
    // The page and the channel have different schemes, so each command is a cross-origin request;
    // without this WebKit would not let the page's fetch reach the channel. The page's own files
    // share its origin and do not need it.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme.c_str());

    // The page learns the channel's address before any of its own scripts runs.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string channel_script = channel_address_script(m_origins.channel);
    // Injected into the top frame only, so an embedded frame is not told the channel's address.
    // The two null lists leave the script unrestricted by address.
    WebKitUserScript* script =
        webkit_user_script_new(channel_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The context, the content manager and the automation flag can only be set while the view is
    // being constructed, so they are passed here and the script had to be added to the manager
    // beforehand.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          m_automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    // Stops scripts from opening windows without a user action; those that follow a click are
    // refused in on_decide_policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef TAVLO_DEV_OVERRIDES
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // The start of a load drops the old page's subscriptions before the new
                         // document can add its own. Clearing at a later load event could remove
                         // handlers the new page has already registered.
                         if (event == WEBKIT_LOAD_STARTED)
                             static_cast<GtkShell*>(self)->on_page_started();
                     }),
                     this);
    g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkShell*>(self)->on_view_close();
                     }),
                     this);

    // Creating the window for the application ties the loop to it: GtkApplication ends its loop
    // when its last window is gone.
    GtkWidget* widget = gtk_application_window_new(m_application);
    m_window = GTK_WINDOW(widget);
    std::string title(window.title);
    gtk_window_set_title(m_window, title.c_str());
    set_first_size(window);
    gtk_window_set_resizable(m_window, window.resizable);
    // The web view's own minimum keeps the window from being made smaller than the page allows.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), window.min_width, window.min_height);

    // The bytes are not copied, so the pixels in m_configuration must stay in place for as long as
    // the icon is used.
    GBytes* icon_bytes =
        g_bytes_new_static(m_configuration.window_icon.data(), m_configuration.window_icon.size());
    // Four bytes per pixel, red, green, blue and alpha, without padding between rows: an icon 32
    // pixels wide would have rows of 128 bytes. The array must hold the full square of pixels.
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(
        icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(app_config::window_icon_size),
        static_cast<int>(app_config::window_icon_size), static_cast<int>(app_config::window_icon_size * 4));
    g_bytes_unref(icon_bytes);
    gtk_window_set_icon(m_window, icon);
    g_object_unref(icon);

    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         // Work posted earlier can still run after the window is gone. With both
                         // pointers cleared, scripts, dragging and bringing forward turn into
                         // no-ops instead of touching destroyed widgets.
                         shell->m_window = nullptr;
                         shell->m_view = nullptr;
                     }),
                     this);

    // The container takes over the view's floating reference, so m_view owns nothing and the view
    // goes away with the window.
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    std::string page = page_address();
    // Loaded only after the schemes, the script and the signal handlers are in place, so the first
    // page already passes the navigation check and finds its channel address.
    webkit_web_view_load_uri(m_view, page.c_str());
    gtk_widget_show_all(widget);
    gtk_window_present(m_window);
}

void GtkShell::set_first_size(const app_config::WindowConfig& window) {
    WindowSize size{window.width, window.height};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // There may be no primary monitor, as is usual on Wayland; the first monitor stands in. With
    // no monitor at all the configured size is used unchanged.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        // The window manager's title bar is not known before the window is shown: room is kept
        // for a usual one.
        constexpr WindowSize frame{0, 40};
        size =
            first_window_size(size, {window.min_width, window.min_height}, {area.width, area.height}, frame);
    }
    gtk_window_set_default_size(m_window, size.width, size.height);
}

void GtkShell::on_page_request(WebKitURISchemeRequest* request) {
    // Decoding a large image takes a while, so files are decoded on a worker thread and the request
    // is finished back on the main thread.
    auto* job = new PageJob{
        &m_configuration.assets, m_configuration.security.content_security_policy, encoded_path(request), {}};
    // The task remembers the main context of the thread that creates it and runs the callback
    // there, which brings the answer back to the main thread. The reference taken on the request
    // keeps it alive until the callback has finished it.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* pending = WEBKIT_URI_SCHEME_REQUEST(data);
            auto* finished = static_cast<PageJob*>(g_task_get_task_data(G_TASK(result)));
            finish_with_response(pending, std::move(finished->response));
            g_object_unref(pending);
        },
        g_object_ref(request));
    // From here the task owns the job and deletes it with itself, so the callback may move the
    // response out but must not delete the job.
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<PageJob*>(data); });
    g_task_run_in_thread(
        task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
            auto* work = static_cast<PageJob*>(data);
            // The worker reads and writes through the job alone and makes no WebKit or GTK call.
            work->response = serve_page(*work->assets, work->policy, work->path);
            g_task_return_boolean(running, TRUE);
        });
    // The running task holds a reference of its own, so the local one can go at once.
    g_object_unref(task);
}

void GtkShell::on_channel_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
    const char* page_uri = caller ? webkit_web_view_get_uri(caller) : nullptr;
    // The view check tests the caller before comparing, so a request without a view is not taken
    // for the window's own when m_view is null as well. A missing page address becomes an empty
    // string and a missing method counts as GET.
    ChannelRequest call{method ? method : "GET",
                        encoded_path(request),
                        header_value(request, "Origin"),
                        page_uri ? page_uri : "",
                        caller && caller == m_view,
                        header_value(request, "Content-Type").value_or(""),
                        {}};
    if (call.method == "POST")
        call.body = read_body(request);

    // The answer may come from a task thread; the request is finished on the main thread.
    auto* pending = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    // The callback must be called exactly once: that call finishes the request and drops the
    // reference taken above. A second would finish it again, and without one the page would wait
    // for ever. Holding the shell keeps the window object alive until the answer comes.
    SendResponse send = [self = shared_as<GtkShell>(), pending](ShellResponse answer) {
        self->run_now_or_on_main_thread([pending, answer = std::move(answer)]() mutable {
            finish_with_response(pending, std::move(answer));
            g_object_unref(pending);
        });
    };
    m_channel.handle(call, std::move(send), command_context(), *this);
}

void GtkShell::start_dragging() {
    if (!m_window)
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    int x = 0;
    int y = 0;
    // Gives the position in root window coordinates, which the move below expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The drag starts from a page command and not from a GTK event, so there is no button or time
    // to pass on: button 1 stands for the primary button and the current time replaces the
    // event's.
    gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
}

void GtkShell::toggle_maximized() {
    if (!m_window)
        return;
    // The state is asked of the window each time, so a change made through the window manager is
    // taken into account too.
    if (gtk_window_is_maximized(m_window))
        gtk_window_unmaximize(m_window);
    else
        gtk_window_maximize(m_window);
}

void GtkShell::on_view_close() {
    // Destroying the window clears both pointers through the "destroy" handler. With the last
    // window gone the loop ends, and unless exit() was called the process ends with the loop's own
    // status.
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

bool GtkShell::post_impl(std::function<void()> work) {
    post_to_main(std::move(work));
    // The idle queue takes the work in any case; refusal after the loop has ended happens earlier,
    // in run_on_main_thread.
    return true;
}

bool GtkShell::on_main_thread_impl() const {
    return on_main_thread();
}

void GtkShell::run_script_impl(const std::string& script) {
    // No callback is passed, so the script's result and any error it throws are dropped. The
    // length is given explicitly, so the text need not end at a null character.
    if (m_view)
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::close_impl() {
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
    // Called even when the window is already gone, so that the loop ends in either case; the
    // "shutdown" signal then leads to on_exit_event().
    g_application_quit(G_APPLICATION(m_application));
}

void GtkShell::bring_forward_impl() {
    if (!m_window)
        return;
    // Restore, show and focus: each request is sent whatever became of the one before.
    gtk_window_deiconify(m_window);
    gtk_widget_show(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
}

} // namespace tavlo::shell
