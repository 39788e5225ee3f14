// The desktop shell on GTK 3 and WebKitGTK.
#include "shell/gtk_shell.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "config/asset_request.hpp"
#include "config/ipc_call.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::shell {

namespace {

// Shows one window and handles its page's calls to native code within the same class. A call
// passes from on_channel_request through the caller's classification, the access check and the
// decoding of its arguments to a built-in or an application handler, and ChannelReply sends back
// the result. Page files take another path: they are served on a worker thread and finished on the
// main thread. Built-in calls fill m_listeners, emit reads it to deliver events as scripts, and a
// new page load empties it. build() has to succeed before run(), whose first activation creates
// the window.
constexpr const char* log_domain = "tavlo";

// Who may read a command channel answer: the page origin, or anyone for a refusal.
constexpr const char* allow_origin_header = "Access-Control-Allow-Origin";

// Releases a single reference, so objects that WebKit has referenced as well stay alive when the
// local pointer ends.
template <typename T> struct GObjectDeleter {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// Compares against the thread that currently owns the default context, which is the one running
// the loop. While no loop runs the answer can be false on every thread.
bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

// Moves the closure to the heap so that it can travel through GLib's single data pointer. It is
// deleted by the last callback, whether or not the work was run.
void post_to_main(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    // Always queued, never run in place, so posted work keeps its order and runs "later".
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // One run per post: the source is removed afterwards, and that removal triggers the
            // deletion of the closure.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Bodies from this size on are decoded images, whose memory is returned to the system once freed.
constexpr std::size_t large_body_size = 512 * 1024;

// The common end of successful page requests, preflights and command answers. The body is taken by
// value and moved, so decoded images are not copied on the way to WebKit.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                       std::vector<std::uint8_t> body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
    // The bytes object below points into this vector, which must therefore live until WebKit has
    // finished reading and the last reference is gone.
    auto* vector = new std::vector<std::uint8_t>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        vector->data(), vector->size(),
        [](gpointer data) {
            auto* done = static_cast<std::vector<std::uint8_t>*>(data);
            // Noted before the delete, since the vector cannot be asked afterwards. The limit is
            // 524288 bytes and includes that size itself.
            const bool large = done->size() >= large_body_size;
            delete done;
            // The decoded artwork is freed on whichever thread drops it, and the allocator would keep
            // those pages in that thread's arena for good: hand them back to the system.
            if (large)
                malloc_trim(0);
        },
        vector);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    // From here the stream's own reference keeps the bytes alive.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    // A string_view need not end in a zero byte, so a temporary string supplies the terminated
    // text that the C function expects.
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    // Ownership passes to the response when the headers are set, so there is no matching free.
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Ends the request as a load error and not as a page with status 404. The error is only lent to
// WebKit for the call and is freed here.
void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application",
                                webkit_uri_scheme_request_get_path(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Answers one call of the command channel exactly once, from whichever thread the answer comes.
class ChannelReply {
public:
    // Takes a reference because the answer may come long after the scheme callback has returned.
    // The origin is copied, so the reply does not depend on the shell's string.
    ChannelReply(WebKitURISchemeRequest* request, std::string_view page_origin)
        : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), m_page_origin(page_origin) {}

    // The reply is shared between on_channel_request and the command's respond closure. This runs
    // when the last of them lets go, and if no answer was given by then the page gets this text
    // with status 400.
    ~ChannelReply() {
        // A body that dropped its responder must not leave the page waiting for ever.
        if (m_request)
            answer(std::unexpected(json::OrderedJson("The command ended without an answer.")));
    }

    // Two copies would each hold the same request and each finish it, so copying is ruled out;
    // sharing goes through a shared_ptr.
    ChannelReply(const ChannelReply&) = delete;
    ChannelReply& operator=(const ChannelReply&) = delete;

    void answer(const app::CommandOutcome& outcome) { finish(outcome, config::Access::Allowed); }

    // A call the access check turned down: it did not run, and its caller may read why.
    void refuse(std::string_view command) {
        finish(std::unexpected(json::OrderedJson(config::command_refused_text(command))),
               config::Access::Refused);
    }

private:
    // Taking the pointer out marks the call as answered before anything else happens, so a second
    // answer returns without effect. The exchange is not atomic: answers to one call must not come
    // from two threads at the same time.
    void finish(const app::CommandOutcome& outcome, config::Access access) {
        WebKitURISchemeRequest* request = std::exchange(m_request, nullptr);
        if (!request)
            return;
        const json::OrderedJson& value = outcome ? *outcome : outcome.error();
        std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        // The status tells the page which of the two it received: 200 goes with a value, 400 with
        // an error, and both bodies are JSON.
        int status = outcome ? 200 : 400;
        // Captures values and the request, but not this: the reply can be gone before posted work
        // runs, and it surely is when the answer comes from the destructor.
        auto complete = [request, status, text = std::move(text),
                         readable_by = std::string(config::answer_readable_by(access, m_page_origin))] {
            finish_with_bytes(request, status, "application/json", {text.begin(), text.end()},
                              {{allow_origin_header, readable_by}});
            // Drops the reference taken in the constructor, after the request has been finished.
            g_object_unref(request);
        };
        if (on_main_thread())
            complete();
        else
            post_to_main(std::move(complete));
    }

    // Null once the call has been answered; until then it owns one reference.
    WebKitURISchemeRequest* m_request;
    std::string m_page_origin;
};

// Collects the stream in pieces of at most 4096 bytes. Zero (the end) and a negative result (an
// error) both stop the loop, and what was read up to then is returned.
std::string read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return {};
    // The getter passes its reference to the caller, so it is released here on return.
    GObjectPtr<GInputStream> owned(stream);
    std::string body;
    char buffer[4096];
    while (true) {
        gssize read = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (read <= 0)
            break;
        body.append(buffer, static_cast<std::size_t>(read));
    }
    return body;
}

// An empty optional means that the header was not sent, which callers can tell from an empty
// value. The string is a copy, independent of the request.
std::optional<std::string> header_value(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers)
        return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The raw (still percent-encoded) path of a request's address.
std::string encoded_path(WebKitURISchemeRequest* request) {
    // The flag leaves escapes alone: "/a%20b" stays "/a%20b", and an escaped slash is not mistaken
    // for a separator. An address that cannot be parsed counts as the root path.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return "/";
    // Copied before the release below, because the path belongs to the parsed address.
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    return path;
}

// Travels to the worker and back. The worker writes the response and the main thread reads it
// after the task has returned, so the two do not overlap. An empty response means that there is no
// such file. The provider and the policy are borrowed from the shell's configuration, which has to
// outlive the job.
struct PageJob {
    const config::AssetProvider* assets;
    std::string_view policy;
    std::string path;
    std::optional<config::AssetResponse> response;
};

// TRUE means that the matter is settled here, FALSE that WebKit goes on as usual. New windows are
// refused whatever their address, and decisions other than navigation are passed over.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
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
    std::string_view origin = static_cast<GtkShell*>(self)->page_origin();
    std::string own_prefix = std::string(origin) + "/";
    if (address == origin || address.starts_with(own_prefix))
        return FALSE;
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "navigation to %s refused", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

} // namespace

// The development address is read from m_configuration, since the parameter has already been moved
// from. m_configuration must therefore be declared before m_page_origin.
GtkShell::GtkShell(config::AppConfiguration configuration, app::AppState& state, ShellOptions options)
    : m_configuration(std::move(configuration)), m_state(state), m_options(options),
      m_page_origin(options.dev_server ? config::origin_of(m_configuration.front_end.dev_url)
                                       : config::app_origin) {
}

// Null if build() did not get as far as creating the application.
GtkShell::~GtkShell() {
    if (m_application)
        g_object_unref(m_application);
}

// Handlers are connected before the registration, so none of the application's signals is missed.
// They hold the bare this pointer, which must stay valid as long as the application can emit.
Status GtkShell::build() {
    // GTK would end the process itself when the display cannot be opened (at registration, which
    // initialises it); opening it here first makes that one more start-up failure of our own.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = gdk_get_display_arg_name();
        return failure(fmt::format("cannot open display: {}", display ? display : ""));
    }
    std::string identifier(m_configuration.identity.identifier);
    m_application = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(m_application, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                         static_cast<GtkShell*>(self)->on_activate();
                     }),
                     this);
    g_signal_connect(m_application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<GtkShell*>(self)->on_exit_event();
                     }),
                     this);
    GError* error = nullptr;
    // Also succeeds in a second instance, which then acts as a remote of the first; an error here
    // means that the registration itself failed.
    if (!g_application_register(G_APPLICATION(m_application), nullptr, &error)) {
        // Copies the message while the error still exists; an error object is not taken for
        // granted.
        std::string text = error ? error->message : "the application could not be registered";
        if (error)
            g_error_free(error);
        return failure(text);
    }
    return {};
}

// Ends the process itself, so code after a call to it is not reached. The argument list holds the
// program's name and the closing null, and the count is 1 accordingly.
int GtkShell::run(const char* program) {
    char* arguments[] = {const_cast<char*>(program), nullptr};
    // A second start ends here: the activation goes to the running instance and the loop returns 0.
    int status = g_application_run(G_APPLICATION(m_application), 1, arguments);
    // A requested exit decides the status: exit(2) makes the process end with 2 even if the loop
    // returned 0.
    if (m_exit_requested)
        status = m_exit_code;
    // Task threads may still hold the state; end the process without running static destructors.
    std::fflush(stdout);
    // _Exit leaves buffered output unwritten, which is why both streams are flushed before it.
    std::fflush(stderr);
    std::_Exit(status);
}

// Called for the first start and for every further one; an existing window means that it is a
// further one.
void GtkShell::on_activate() {
    if (m_window) {
        // A second start of the program: bring the window forward.
        g_log(log_domain, G_LOG_LEVEL_DEBUG, "second start: bringing window main forward");
        bring_main_window_forward();
        return;
    }
    create_main_window();
    // Runs after the window has been created, because the start-up code gets the shell as its
    // handle. The shell must be held by a shared_ptr, or shared_from_this() throws.
    app::setup_app(shared_from_this(), m_state);
}

// Runs its body once, however often it is called. Posting is closed off before the cleanup starts,
// so anything the cleanup tries to post is turned away with false.
void GtkShell::on_exit_event() {
    if (m_exit_event_seen)
        return;
    m_exit_event_seen = true;
    // The application shuts down once its loop has ended; later posts report that they failed.
    m_loop_ended = true;
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "exit event: cleaning up the update bridge");
    updater_bridge::updater_bridge_cleanup();
}

// The order matters: schemes are registered on the context before the view uses it, and the
// handlers are connected before the page is loaded. It relies on the configuration listing at
// least one window.
void GtkShell::create_main_window() {
    const config::WindowConfig& window = m_configuration.windows.front();

    // Scrollbars take layout space, as they do in the Windows web view; overlay scrollbars would lie
    // over the page's content, the rows' menu buttons among it. The web view follows this setting.
    if (GtkSettings* gtk_settings = gtk_settings_get_default())
        g_object_set(gtk_settings, "gtk-overlay-scrolling", FALSE, nullptr);

    // Website data stays in memory with this kind of context and is gone when the process ends.
    m_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_automation_allowed(m_context, m_options.automation);
    if (m_options.automation) {
        // Connected before the view exists, so the callback for "create-web-view" fetches m_view
        // at the time of the request. The automation session drives the window's own view, not a
        // fresh one.
        g_signal_connect(m_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             auto* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Velsa Tavlo");
                             webkit_application_info_set_version(info, 1, 6, 12);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                                     return static_cast<GtkShell*>(shell)->automation_web_view();
                                 }),
                                 self);
                         }),
                         this);
    }

    std::string app_scheme(config::app_scheme);
    std::string ipc_scheme(config::ipc_scheme);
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
    // Marks both schemes as secure so that WebKit does not treat the page or its calls as insecure
    // content. The channel is CORS-enabled as well, because the page calls it from an origin with
    // another scheme.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme.c_str());

    // The context and the automation flag can be given at construction alone. The view starts with
    // a floating reference that the window takes over further down.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                          "is-controlled-by-automation", m_options.automation ? TRUE : FALSE,
                                          nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    // Covers windows that scripts open unasked; those that follow a user's click come to
    // on_decide_policy and are refused there.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef TAVLO_DEV_OVERRIDES
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // Load events come in several stages. The first one is used, so the old subscriptions are gone
    // before the new page's scripts can add theirs.
    g_signal_connect(m_view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_STARTED)
                             static_cast<GtkShell*>(self)->on_page_load_started();
                     }),
                     this);
    g_signal_connect(m_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkShell*>(self)->on_view_close();
                     }),
                     this);

    GtkWidget* widget = gtk_application_window_new(m_application);
    m_window = GTK_WINDOW(widget);
    std::string title(window.title);
    gtk_window_set_title(m_window, title.c_str());
    gtk_window_set_default_size(m_window, window.width, window.height);
    gtk_window_set_resizable(m_window, window.resizable);
    // The web view's own minimum keeps the window from being made smaller than the page allows.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), window.min_width, window.min_height);

    // Wraps the icon without copying it; m_configuration has to keep the pixels unchanged for as
    // long as the pixbuf uses them.
    GBytes* icon_bytes =
        g_bytes_new_static(m_configuration.window_icon.data(), m_configuration.window_icon.size());
    // TRUE and 8 stand for an alpha channel and eight bits a channel, so a pixel takes four bytes.
    // The last argument is the row length: 64 pixels would make 256 bytes.
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(
        icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(config::window_icon_size),
        static_cast<int>(config::window_icon_size), static_cast<int>(config::window_icon_size * 4));
    g_bytes_unref(icon_bytes);
    gtk_window_set_icon(m_window, icon);
    g_object_unref(icon);

    // The window takes its view with it, and clearing both pointers lets start_dragging, emit and
    // other late callers see that nothing is left to act on.
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         shell->m_window = nullptr;
                         shell->m_view = nullptr;
                     }),
                     this);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    std::string page = m_options.dev_server ? std::string(m_configuration.front_end.dev_url)
                                            : fmt::format("{}/{}", config::app_origin,
                                                          window.page == "index.html" ? "" : window.page);
    webkit_web_view_load_uri(m_view, page.c_str());
    gtk_widget_show_all(widget);
    gtk_window_present(m_window);
}

void GtkShell::on_page_request(WebKitURISchemeRequest* request) {
    // Decoding a large image takes a while, so files are decoded on a worker thread and the request
    // is finished back on the main thread.
    auto* job = new PageJob{&m_configuration.assets, m_configuration.security.content_security_policy,
                            encoded_path(request), std::nullopt};
    // Created on the main thread, so the completion callback runs there too. The task is given an
    // extra reference to the request, which the callback releases after finishing it.
    GTask* task = g_task_new(
        nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* pending = WEBKIT_URI_SCHEME_REQUEST(data);
            auto* finished = static_cast<PageJob*>(g_task_get_task_data(G_TASK(result)));
            // No response from the worker means that the path names no file of the application.
            if (!finished->response) {
                finish_not_found(pending);
            } else {
                // The policy header is sent just for files whose response carries one.
                std::vector<std::pair<std::string, std::string>> headers;
                if (finished->response->content_security_policy)
                    headers.emplace_back("Content-Security-Policy",
                                         *finished->response->content_security_policy);
                finish_with_bytes(pending, 200, finished->response->content_type,
                                  std::move(finished->response->body), headers);
            }
            g_object_unref(pending);
        },
        g_object_ref(request));
    // The job belongs to the task and is deleted with it, after the completion callback has moved
    // the body out.
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<PageJob*>(data); });
    g_task_run_in_thread(
        task, +[](GTask* running, gpointer, gpointer data, GCancellable*) {
            auto* work = static_cast<PageJob*>(data);
            work->response = config::serve_asset(*work->assets, work->policy, work->path);
            // Passes control back to the main thread; the response has to be stored before this
            // line. The value TRUE is not examined.
            g_task_return_boolean(running, TRUE);
        });
    // GTask keeps itself alive while the thread and the callback are pending, so the creator's
    // reference can go now.
    g_object_unref(task);
}

// Checks come before work: the caller's view and origin are determined first, a preflight is
// answered directly, and the body is read after the access check has passed. From the creation of
// the reply on, each way out either answers it or passes it to a command.
void GtkShell::on_channel_request(WebKitURISchemeRequest* request) {
    std::string method = webkit_uri_scheme_request_get_http_method(request)
                             ? webkit_uri_scheme_request_get_http_method(request)
                             : "GET";
    WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
    // Calls from any other view get an empty label. The null test matters once the window is gone,
    // when m_view is null as well and would equal a missing caller.
    std::string_view label = caller && caller == m_view ? config::main_window_label : std::string_view{};
    const char* page_uri = caller ? webkit_web_view_get_uri(caller) : nullptr;
    auto origin_header = header_value(request, "Origin");
    config::CallSite site{
        label, config::classify_call_origin(origin_header, page_uri ? page_uri : "", m_page_origin)};
    if (method == "OPTIONS") {
        // A caller of another origin passes the preflight only to reach its refusal.
        auto access =
            site.origin == config::PageOrigin::Local ? config::Access::Allowed : config::Access::Refused;
        // Answered without a ChannelReply, as no command runs. The browser engine asks this before
        // a cross-origin POST and sends the real call if the headers permit it.
        finish_with_bytes(
            request, 204, "text/plain", {},
            {{allow_origin_header, std::string(config::answer_readable_by(access, m_page_origin))},
             {"Access-Control-Allow-Methods", "POST"},
             {"Access-Control-Allow-Headers", "Content-Type"}});
        return;
    }
    auto reply = std::make_shared<ChannelReply>(request, m_page_origin);
    std::string command = config::command_name_from_path(encoded_path(request));
    // A method other than POST is refused before the permissions are consulted. Neither kind of
    // refusal reads the body or runs the command.
    if (method != "POST" ||
        config::check_access(m_configuration.permissions, site, command) == config::Access::Refused) {
        g_log(log_domain, G_LOG_LEVEL_DEBUG, "call of %s refused", command.c_str());
        reply->refuse(command);
        return;
    }

    auto content_type = header_value(request, "Content-Type").value_or("");
    const std::string body = read_body(request);
    // Arguments that cannot be decoded are reported to the page as an error answer, and no handler
    // sees them.
    auto arguments = config::decode_call_arguments(command, content_type, body);
    if (!arguments) {
        reply->answer(std::unexpected(json::OrderedJson(arguments.error())));
        return;
    }
    // Built-ins are tried first and answered at once on this thread, so an application command of
    // the same name would not be reached.
    if (config::parse_builtin(command)) {
        reply->answer(handle_builtin(command, *arguments));
        return;
    }

    // The body text is still needed for the second form of the arguments, so it is kept in a
    // variable of its own and not moved into the decoder.
    app::CommandCall call;
    call.name = command;
    call.arguments = std::move(*arguments);
    call.exact_arguments = config::exact_call_arguments(content_type, body);
    // The closure shares the reply, so it may be kept and called later from another thread.
    // Dropping it unanswered makes the reply's destructor answer.
    call.respond = [reply](app::CommandOutcome outcome) { reply->answer(outcome); };
    app::CommandContext context{m_state, shared_from_this(), m_tasks};
    // False is taken to mean that no handler has this name. The local reply still holds the
    // request then, so this text is sent and not the destructor's.
    if (!app::invoke_handler(context, std::move(call)))
        reply->answer(std::unexpected(json::OrderedJson(app::command_not_found_text(command))));
}

// Handles the calls that the window itself serves. The name must already have been recognised by
// parse_builtin, because its result is used here without a check.
app::CommandOutcome GtkShell::handle_builtin(const std::string& command,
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
        // Accepts whole numbers alone: 7 passes, while 7.0 and "7" are rejected with a message
        // that names the argument.
        if (!(*handler)->is_number_integer())
            return rejection(args.invalid("handler", app::invalid_type_of(**handler, "an integer")));
        // The number is chosen by the page and comes back to it in emit, where it selects the
        // function to call. Unlistening for an unknown event leaves an empty entry, which emit
        // simply loops over without delivering anything.
        auto id = (*handler)->get<long long>();
        if (builtin.command == "listen")
            m_listeners[*event].insert(id);
        else
            m_listeners[*event].erase(id);
        // A JSON null is still a value, so the page receives status 200 with the body "null".
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "start_dragging") {
        start_dragging();
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "drag_region_toggle_maximize") {
        toggle_maximized();
        return json::OrderedJson(nullptr);
    }
    // Granted to the page, but not offered by this shell: the page uses none of the others.
    return rejection(app::command_not_found_text(command));
}

// Without a GDK event to pass on, the drag is started from the pointer's present position on the
// screen, as if button 1 had been pressed there. A missing window, seat or pointer makes the call
// do nothing.
void GtkShell::start_dragging() {
    if (!m_window)
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
}

// The window's actual state decides, so maximising by other means, such as the window manager,
// does not put the toggle out of step.
void GtkShell::toggle_maximized() {
    if (!m_window)
        return;
    if (gtk_window_is_maximized(m_window))
        gtk_window_unmaximize(m_window);
    else
        gtk_window_maximize(m_window);
}

void GtkShell::on_page_load_started() {
    // A new page starts without subscriptions.
    m_listeners.clear();
}

// Leads to the "destroy" handler, which clears the pointers. With its window gone, the application
// has no reason to keep the loop running.
void GtkShell::on_view_close() {
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

// Can be called from any thread: the name and payload are copied, and the listeners are looked up
// later on the main thread. A handler that is removed before the posted work runs is therefore not
// called.
void GtkShell::emit(std::string_view event, const json::OrderedJson& payload) {
    // An event that can no longer be posted is dropped, as every failure to deliver one.
    (void)run_on_main_thread([self = shared_from_this(), event = std::string(event), payload] {
        auto found = self->m_listeners.find(event);
        if (!self->m_view || found == self->m_listeners.end())
            return;
        for (long long handler : found->second) {
            // Each handler gets its own message, with its number both as the first argument and as
            // "id".
            json::OrderedJson delivered{{"event", event}, {"id", handler}, {"payload", payload}};
            // For handler 7 and event "x" with a null payload this gives
            // window.__tavloShell&&window.__tavloShell.deliver(7,{"event":"x","id":7,"payload":null}).
            // The first part makes the script do nothing on a page that has no such object.
            // Escaping to ASCII keeps unusual characters in the payload from affecting the script.
            std::string script =
                fmt::format("window.__tavloShell&&window.__tavloShell.deliver({},{})", handler,
                            delivered.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
            // Nothing waits for the result: with no callback given, a script that throws goes
            // unnoticed here.
            webkit_web_view_evaluate_javascript(self->m_view, script.c_str(),
                                                static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
}

// The return value tells whether the work was accepted. Accepted work may still be left undone if
// the loop ends before its turn.
bool GtkShell::run_on_main_thread(std::function<void()> work) {
    if (m_loop_ended)
        return false;
    post_to_main(std::move(work));
    return true;
}

// Can be called from any thread and returns before the window closes. The code is written ahead of
// the flag, because run() reads the code once it sees the flag.
void GtkShell::exit(int code) {
    m_exit_code = code;
    m_exit_requested = true;
    post_to_main([self = shared_from_this()] {
        // The window may already have been closed by the user, in which case just the quit
        // remains.
        if (self->m_window)
            gtk_widget_destroy(GTK_WIDGET(self->m_window));
        g_application_quit(G_APPLICATION(self->m_application));
    });
}

// Shares ownership of the shell with the closure, which may run later than the call. The window is
// tested inside it, since it can be destroyed in between.
void GtkShell::bring_main_window_forward() {
    auto forward = [self = shared_from_this()] {
        if (!self->m_window)
            return;
        // Restore, show and focus: each request is sent whatever became of the one before.
        gtk_window_deiconify(self->m_window);
        gtk_widget_show(GTK_WIDGET(self->m_window));
        gtk_window_present(self->m_window);
    };
    // On the main thread the requests are sent before the method returns; from other threads they
    // wait their turn in the queue.
    if (on_main_thread())
        forward();
    else
        post_to_main(std::move(forward));
}

} // namespace tavlo::shell
