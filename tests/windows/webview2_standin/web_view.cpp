// The web view: navigation, requests through the host's filters, web messages, and the events the
// script raises.
#include "web_view.hpp"
#include "script.hpp"
#include "ui_thread.hpp"

#include <memory>

namespace tavlo::webview2_standin {

namespace {

// Plays the browser side of a web view with no page or network behind it: host calls are logged,
// and events go to the handlers the host registered. A navigation moves in steps through the
// message loop: begin_navigation counts it, navigation_starting asks the handlers, deliver_request
// offers the document to the host's filters, and navigation_completed reports the outcome. The
// shared counts of pending requests and navigations hold back a waiting script until both are
// zero, so a path that raises a count must also lower it. Closing the view stops its events but
// still lets the navigation count settle.
constexpr const char* context_names[] = {"all",          "document",
                                         "stylesheet",   "image",
                                         "media",        "font",
                                         "script",       "xml_http_request",
                                         "fetch",        "text_track",
                                         "event_source", "websocket",
                                         "manifest",     "signed_exchange",
                                         "ping",         "csp_violation_report",
                                         "other"};

// The names stand in the order of the enum's values, so the value is the index. A negative value
// becomes a huge size_t and ends up as "unknown", like one past the end.
const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const auto index = static_cast<size_t>(context);
    return index < std::size(context_names) ? context_names[index] : "unknown";
}

} // namespace

// The search begins at index 1, so "all" gives nullopt like an unknown name: it describes a filter
// that takes every context, not the context of one request. "document" gives the value 1.
std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(const std::string& name) {
    for (size_t i = 1; i < std::size(context_names); ++i)
        if (name == context_names[i])
            return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
    return std::nullopt;
}

// The thread is checked before closed_, so a call from a wrong thread is logged and refused
// without reading the view's state. On the right thread, a closed view answers with the
// invalid-state error.
HRESULT Closable::usable(const char* method) const {
    if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
        return hr;
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

// Joins the parts into the form the log uses: the interface name "ICoreWebView2" with "add_" and
// "ContentLoading" gives "ICoreWebView2::add_ContentLoading".
std::string Closable::method_name(const char* prefix, const char* name) const {
    return std::string(interface_name_) + "::" + prefix + name;
}

WebView::~WebView() {
    record("released", {{"object", "ICoreWebView2"}});
}

HRESULT STDMETHODCALLTYPE WebView::get_Settings(ICoreWebView2Settings** settings) {
    return usable("ICoreWebView2::get_Settings",
                  [&] { return Ref<ICoreWebView2Settings>(settings_.get()).copy_to(settings); });
}

HRESULT STDMETHODCALLTYPE WebView::get_Source(LPWSTR* uri) {
    return usable("ICoreWebView2::get_Source", [&] { return hand_out(source_, uri); });
}

// Returns before any navigation event is raised, since begin_navigation only posts a task. The
// address is tested for a colon and nothing more: "page" gives E_INVALIDARG, while a badly formed
// address with a colon is accepted.
HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
    if (const HRESULT hr = usable("ICoreWebView2::Navigate"); FAILED(hr))
        return hr;
    if (!uri || !std::wstring_view(uri).contains(L':'))
        return E_INVALIDARG;
    begin_navigation(uri, false);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::NavigateToString(LPCWSTR) {
    return unimplemented("ICoreWebView2::NavigateToString");
}

HRESULT STDMETHODCALLTYPE WebView::add_NavigationStarting(
    ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
    return add_event(navigation_starting_, "NavigationStarting", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_NavigationStarting(EventRegistrationToken token) {
    return remove_event(navigation_starting_, "NavigationStarting", token);
}

// The handler goes into unraised_, one list shared by the events that nothing here raises. The
// host can register and remove it as usual, but it is not called. To start raising such an event,
// give it a list of its own, or handlers of other events would be mixed in.
HRESULT STDMETHODCALLTYPE WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                      EventRegistrationToken* token) {
    return add_event(unraised_, "ContentLoading", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_ContentLoading(EventRegistrationToken token) {
    return remove_event(unraised_, "ContentLoading", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                     EventRegistrationToken* token) {
    return add_event(unraised_, "SourceChanged", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_SourceChanged(EventRegistrationToken token) {
    return remove_event(unraised_, "SourceChanged", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                      EventRegistrationToken* token) {
    return add_event(unraised_, "HistoryChanged", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_HistoryChanged(EventRegistrationToken token) {
    return remove_event(unraised_, "HistoryChanged", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_NavigationCompleted(
    ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(navigation_completed_, "NavigationCompleted", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_NavigationCompleted(EventRegistrationToken token) {
    return remove_event(navigation_completed_, "NavigationCompleted", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_FrameNavigationStarting(
    ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "FrameNavigationStarting", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_FrameNavigationStarting(EventRegistrationToken token) {
    return remove_event(unraised_, "FrameNavigationStarting", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_FrameNavigationCompleted(
    ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "FrameNavigationCompleted", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_FrameNavigationCompleted(EventRegistrationToken token) {
    return remove_event(unraised_, "FrameNavigationCompleted", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_ScriptDialogOpening(
    ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "ScriptDialogOpening", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_ScriptDialogOpening(EventRegistrationToken token) {
    return remove_event(unraised_, "ScriptDialogOpening", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_PermissionRequested(
    ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "PermissionRequested", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_PermissionRequested(EventRegistrationToken token) {
    return remove_event(unraised_, "PermissionRequested", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                     EventRegistrationToken* token) {
    return add_event(process_failed_, "ProcessFailed", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_ProcessFailed(EventRegistrationToken token) {
    return remove_event(process_failed_, "ProcessFailed", token);
}

// The script is stored under a new id but not run; navigation_completed later lists the ids in the
// log. Ids come from a counter shared by the whole process, so two views do not hand out the same
// one.
HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (const HRESULT hr = usable("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"); FAILED(hr))
        return hr;
    if (!script)
        return E_INVALIDARG;
    const std::wstring id = std::to_wstring(standin().next_script++);
    document_scripts_.emplace_back(id, script);
    record("script_added", {{"id", utf8(id)}, {"script", utf8(script)}});
    if (handler) {
        // The reference keeps the handler alive until the task runs, after this call has returned.
        // The id is captured by value for the same reason, as c_str points into it.
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
        post([keep, id] { keep->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

// An id that matches no stored script still succeeds and is logged, unlike the removal of an
// unknown filter, which reports an error.
HRESULT STDMETHODCALLTYPE WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    if (const HRESULT hr = usable("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated"); FAILED(hr))
        return hr;
    if (!id)
        return E_INVALIDARG;
    std::erase_if(document_scripts_, [&](const auto& entry) { return entry.first == id; });
    record("script_removed", {{"id", utf8(id)}});
    return S_OK;
}

// The script is only logged. The handler gets the JSON text "null", the result of a script that
// yields no value, and gets it from the message loop rather than inside this call.
HRESULT STDMETHODCALLTYPE WebView::ExecuteScript(LPCWSTR script,
                                                 ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (const HRESULT hr = usable("ICoreWebView2::ExecuteScript"); FAILED(hr))
        return hr;
    if (!script)
        return E_INVALIDARG;
    record("execute_script", {{"script", utf8(script)}});
    if (handler) {
        Ref<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
        post([keep] { keep->Invoke(S_OK, L"null"); });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                                  ICoreWebView2CapturePreviewCompletedHandler*) {
    return unimplemented("ICoreWebView2::CapturePreview");
}

HRESULT STDMETHODCALLTYPE WebView::Reload() {
    if (const HRESULT hr = usable("ICoreWebView2::Reload"); FAILED(hr))
        return hr;
    record("reload");
    // With no document yet, or a blank one, the reload is logged and succeeds without a
    // navigation, so no navigation events follow. Otherwise it takes the same path as Navigate,
    // with a new id.
    if (!source_.empty() && source_ != L"about:blank")
        begin_navigation(source_, false);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsJson(LPCWSTR message) {
    if (const HRESULT hr = usable("ICoreWebView2::PostWebMessageAsJson"); FAILED(hr))
        return hr;
    // json::accept checks the syntax without throwing or building a value. The text itself is
    // passed on, so its spacing and key order reach the log unchanged.
    if (!message || !json::accept(utf8(message)))
        return E_INVALIDARG;
    return post_to_page("json", utf8(message));
}

HRESULT STDMETHODCALLTYPE WebView::PostWebMessageAsString(LPCWSTR message) {
    if (const HRESULT hr = usable("ICoreWebView2::PostWebMessageAsString"); FAILED(hr))
        return hr;
    if (!message)
        return E_INVALIDARG;
    return post_to_page("string", utf8(message));
}

HRESULT STDMETHODCALLTYPE WebView::add_WebMessageReceived(
    ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(web_message_, "WebMessageReceived", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    return remove_event(web_message_, "WebMessageReceived", token);
}

HRESULT STDMETHODCALLTYPE WebView::CallDevToolsProtocolMethod(
    LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) {
    return unimplemented("ICoreWebView2::CallDevToolsProtocolMethod");
}

// No separate browser process exists here, so the host gets its own process id, which is at least
// the id of a live process.
HRESULT STDMETHODCALLTYPE WebView::get_BrowserProcessId(UINT32* id) {
    return usable("ICoreWebView2::get_BrowserProcessId", [&] { return give(::GetCurrentProcessId(), id); });
}

HRESULT STDMETHODCALLTYPE WebView::get_CanGoBack(BOOL* value) {
    return usable("ICoreWebView2::get_CanGoBack", [&] { return give(FALSE, value); });
}

HRESULT STDMETHODCALLTYPE WebView::get_CanGoForward(BOOL* value) {
    return usable("ICoreWebView2::get_CanGoForward", [&] { return give(FALSE, value); });
}

// get_CanGoBack answers FALSE, so there is nothing to go back to: the call checks the thread and
// the closed state and otherwise succeeds without an event.
HRESULT STDMETHODCALLTYPE WebView::GoBack() {
    return usable("ICoreWebView2::GoBack");
}

HRESULT STDMETHODCALLTYPE WebView::GoForward() {
    return usable("ICoreWebView2::GoForward");
}

HRESULT STDMETHODCALLTYPE
WebView::GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) {
    return unimplemented("ICoreWebView2::GetDevToolsProtocolEventReceiver");
}

HRESULT STDMETHODCALLTYPE WebView::Stop() {
    return usable("ICoreWebView2::Stop");
}

HRESULT STDMETHODCALLTYPE WebView::add_NewWindowRequested(
    ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(new_window_, "NewWindowRequested", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    return remove_event(new_window_, "NewWindowRequested", token);
}

HRESULT STDMETHODCALLTYPE WebView::add_DocumentTitleChanged(
    ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "DocumentTitleChanged", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_DocumentTitleChanged(EventRegistrationToken token) {
    return remove_event(unraised_, "DocumentTitleChanged", token);
}

HRESULT STDMETHODCALLTYPE WebView::get_DocumentTitle(LPWSTR* title) {
    return usable("ICoreWebView2::get_DocumentTitle", [&] { return hand_out(L"", title); });
}

HRESULT STDMETHODCALLTYPE WebView::AddHostObjectToScript(LPCWSTR, VARIANT*) {
    return unimplemented("ICoreWebView2::AddHostObjectToScript");
}

HRESULT STDMETHODCALLTYPE WebView::RemoveHostObjectFromScript(LPCWSTR) {
    return unimplemented("ICoreWebView2::RemoveHostObjectFromScript");
}

HRESULT STDMETHODCALLTYPE WebView::OpenDevToolsWindow() {
    return unimplemented("ICoreWebView2::OpenDevToolsWindow");
}

HRESULT STDMETHODCALLTYPE WebView::add_ContainsFullScreenElementChanged(
    ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(unraised_, "ContainsFullScreenElementChanged", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_ContainsFullScreenElementChanged(EventRegistrationToken token) {
    return remove_event(unraised_, "ContainsFullScreenElementChanged", token);
}

HRESULT STDMETHODCALLTYPE WebView::get_ContainsFullScreenElement(BOOL* value) {
    return usable("ICoreWebView2::get_ContainsFullScreenElement", [&] { return give(FALSE, value); });
}

HRESULT STDMETHODCALLTYPE WebView::add_WebResourceRequested(
    ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(web_resource_requested_, "WebResourceRequested", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    return remove_event(web_resource_requested_, "WebResourceRequested", token);
}

HRESULT STDMETHODCALLTYPE WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (const HRESULT hr = usable("ICoreWebView2::AddWebResourceRequestedFilter"); FAILED(hr))
        return hr;
    // The cast also turns a negative context into a huge number, so one comparison rejects both
    // ends of the range. The table has 17 names, which leaves 0 to 16 as valid values.
    if (!uri || static_cast<size_t>(context) >= std::size(context_names))
        return E_INVALIDARG;
    filters_.push_back({uri, context});
    record("filter_added", {{"uri", utf8(uri)}, {"context", context_name(context)}});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (const HRESULT hr = usable("ICoreWebView2::RemoveWebResourceRequestedFilter"); FAILED(hr))
        return hr;
    if (!uri)
        return E_INVALIDARG;
    // An entry goes only if both its address pattern and its context are equal to the arguments;
    // wildcards are not applied here. Filters added twice are stored twice, and one removal takes
    // both.
    const auto removed = std::erase_if(
        filters_, [&](const Filter& filter) { return filter.uri == uri && filter.context == context; });
    if (removed == 0)
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    record("filter_removed", {{"uri", utf8(uri)}, {"context", context_name(context)}});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::add_WindowCloseRequested(
    ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) {
    return add_event(window_close_, "WindowCloseRequested", handler, token);
}

HRESULT STDMETHODCALLTYPE WebView::remove_WindowCloseRequested(EventRegistrationToken token) {
    return remove_event(window_close_, "WindowCloseRequested", token);
}

// Sets closed_ before dropping the handlers, so tasks already in the queue find the view closed
// and raise nothing. It posts no cancellation itself: a navigation under way still runs its
// remaining steps, which lower the pending count.
void WebView::close() {
    closed_ = true;
    navigation_starting_.clear();
    navigation_completed_.clear();
    process_failed_.clear();
    web_message_.clear();
    new_window_.clear();
    web_resource_requested_.clear();
    window_close_.clear();
    unraised_.handlers.clear();
}

// The id is taken and the navigation counted at once, not when the task runs, so busy() is true as
// soon as this returns and a waiting script cannot slip past. The captured reference keeps the
// view alive until the task has run.
void WebView::begin_navigation(std::wstring uri, bool user_initiated) {
    const uint64_t id = standin().next_navigation++;
    ++standin().pending_navigations;
    Ref<WebView> self(this);
    post([self, uri, id, user_initiated] { self->navigation_starting(uri, id, user_initiated); });
}

// Offers one request to the host and passes its response to on_done, or null if the host gave
// none. For a closed view or an unfiltered request, on_done runs before this returns, and neither
// an id nor a pending count is used up.
void WebView::deliver_request(const std::wstring& method, const std::wstring& uri, HeaderList headers,
                              std::optional<std::string> body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                              std::function<void(ICoreWebView2WebResourceResponse*)> on_done) {
    if (closed_) {
        on_done(nullptr);
        return;
    }
    if (!filtered(uri, context)) {
        record("request_unfiltered",
               {{"method", utf8(method)}, {"uri", utf8(uri)}, {"context", context_name(context)}});
        on_done(nullptr);
        return;
    }
    const int64_t id = standin().next_request++;
    // The record must be written before the Request is made, because the headers and the body are
    // moved into it just below. A missing body is logged as null, an empty one as an empty string.
    record("request", {{"id", id},
                       {"method", utf8(method)},
                       {"uri", utf8(uri)},
                       {"context", context_name(context)},
                       {"headers", headers_json(headers)},
                       {"body_base64", body ? json(base64(*body)) : json(nullptr)}});
    ++standin().pending_requests;
    auto request = make<Request>(uri, method, std::move(headers), std::move(body));
    // The arguments hold the continuation, and the continuation the arguments: the cycle ends when
    // the request is settled.
    auto args_slot = std::make_shared<Ref<WebResourceRequestedArgs>>();
    auto settle = [args_slot, id, uri, method, on_done] {
        // Moving the arguments out of the slot breaks the cycle, and the local reference keeps
        // them alive to the end of this function. The response is a plain pointer obtained from
        // them, so it must not be used after that.
        const Ref<WebResourceRequestedArgs> args = std::move(*args_slot);
        ICoreWebView2WebResourceResponse* response = args ? args->response() : nullptr;
        if (response) {
            json line = {{"id", id}, {"uri", utf8(uri)}};
            line.update(describe_response(response));
            record("response", std::move(line));
        } else {
            record("request_passed_on", {{"id", id}, {"method", utf8(method)}, {"uri", utf8(uri)}});
        }
        // on_done runs while the request still counts as pending. For a navigation it posts
        // navigation_completed, and the navigation count stays above zero until that task runs, so
        // resume_when_idle does not wake the script in between.
        on_done(response);
        --standin().pending_requests;
        resume_when_idle();
    };
    *args_slot = make<WebResourceRequestedArgs>(request, context, settle);
    // This second reference is needed because settle empties the slot. Without it the arguments
    // could be destroyed while raise or handlers_returned is still using them.
    Ref<WebResourceRequestedArgs> args = *args_slot;
    web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
    args->handlers_returned();
}

// Uses the same slot and continuation as deliver_request, but counts nothing as pending, so a
// script waiting for responses does not wait for this. The outcome is logged when the arguments
// settle.
void WebView::new_window_requested(const std::wstring& uri) {
    if (closed_)
        return;
    auto args_slot = std::make_shared<Ref<NewWindowRequestedArgs>>();
    auto settle = [args_slot] {
        const Ref<NewWindowRequestedArgs> args = std::move(*args_slot);
        record("new_window", args->outcome());
    };
    *args_slot = make<NewWindowRequestedArgs>(uri, settle);
    Ref<NewWindowRequestedArgs> args = *args_slot;
    new_window_.raise(static_cast<ICoreWebView2*>(this), args.get());
    args->handlers_returned();
}

// Delivers a message from the page to the host. Messages are refused by the setting the document
// started with, not the current one, and those from a frame are logged but do not reach the
// handlers registered on the view.
void WebView::web_message(const std::wstring& as_json, std::optional<std::wstring> as_string,
                          bool from_frame) {
    if (closed_)
        return;
    if (!document_messages_enabled_) {
        record("web_message_refused", {{"source", utf8(source_)}});
        return;
    }
    if (from_frame) {
        record("frame_web_message", {{"source", utf8(source_)}});
        return;
    }
    Ref<WebView> self(this);
    // The source is copied now, so the host sees the address of the document that sent the message
    // even if a navigation replaces it before the task runs. The view may also be closed in that
    // time, hence the second check inside.
    post([self, source = source_, as_json, as_string = std::move(as_string)] {
        if (self->closed_)
            return;
        record("web_message_delivered", {{"source", utf8(source)}});
        auto args = make<WebMessageArgs>(source, as_json, as_string);
        self->web_message_.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
    });
}

// Changes the document without a navigation: no events, no request and no pending count. Raising
// the generation makes messages already posted to the previous document count as missed. The web
// message setting of that document stays in force.
void WebView::show_document(const std::wstring& uri) {
    if (closed_)
        return;
    source_ = uri;
    ++document_generation_;
    record("document_shown", {{"uri", utf8(uri)}});
}

// Raises the event directly rather than through post, so the handlers have run by the time this
// returns.
void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (closed_)
        return;
    record("process_failed", {{"kind", static_cast<int>(kind)}});
    auto args = make<ProcessFailedArgs>(kind);
    process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::window_close_requested() {
    if (closed_)
        return;
    record("window_close_requested");
    window_close_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
}

// A return of S_OK means the message was queued, not that the page received it. The count in posts
// rises at once, which is what the dispatcher's posts timer compares with the awaited number.
HRESULT WebView::post_to_page(const char* kind, std::string message) {
    // The runtime fails the post; it does not document with which code.
    if (!document_messages_enabled_)
        return E_ACCESSDENIED;
    record("post_web_message", {{kind, message}, {"document", utf8(source_)}});
    ++standin().posts;
    Ref<WebView> self(this);
    // The generation tells documents apart even when they share an address, as after a reload. A
    // message posted at generation 3 is missed if the view has reached 4 by the time the task
    // runs.
    post([self, generation = document_generation_, document = source_] {
        const bool arrived = !self->closed_ && generation == self->document_generation_;
        record(arrived ? "page_received_message" : "page_missed_message", {{"document", utf8(document)}});
    });
    return S_OK;
}

// One matching filter is enough, so their order does not matter. A filter for all contexts skips
// the context test but must still match the address; with no filters, nothing is offered to the
// host.
bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    for (const auto& filter : filters_)
        if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
            wildcard_match(filter.uri, uri))
            return true;
    return false;
}

// Runs as a posted task. Until the handlers have had their chance to cancel, source_ and the
// generation still describe the previous document, and a cancelled navigation leaves them that
// way.
void WebView::navigation_starting(const std::wstring& uri, uint64_t id, bool user_initiated) {
    if (closed_) {
        // A closed view still goes through navigation_completed, which lowers the pending count
        // and then returns without raising an event. Returning directly would leave busy() true
        // for good.
        navigation_completed(id, uri, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return;
    }
    record("navigation_starting", {{"id", id}, {"uri", utf8(uri)}, {"user_initiated", user_initiated}});
    auto args = make<NavigationStartingArgs>(uri, id, user_initiated);
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (args->cancelled()) {
        record("navigation_cancelled", {{"id", id}, {"uri", utf8(uri)}});
        navigation_completed(id, uri, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return;
    }
    source_ = uri;
    ++document_generation_;
    BOOL enabled = TRUE;
    // The setting is read once per navigation, after the handlers have run, so a change made in
    // NavigationStarting applies to this document. A later change waits for the next navigation.
    settings_->get_IsWebMessageEnabled(&enabled);
    document_messages_enabled_ = enabled != FALSE;
    Ref<WebView> self(this);
    deliver_request(L"GET", uri, {}, std::nullopt, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                    [self, id, uri](ICoreWebView2WebResourceResponse* response) {
                        // The status stays 0 without a response, which counts as failure. Statuses
                        // from 200 to 399 succeed, so 304 does and 404 does not.
                        int status = 0;
                        if (response)
                            response->get_StatusCode(&status);
                        // Nothing answers outside the filters: no network here.
                        const auto error = response ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                    : static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(13);
                        Ref<WebView> again = self;
                        // Completion is posted because on_done may run inside the host's own call
                        // or within navigation_starting. The status is read beforehand and
                        // captured as a number, as the response may be gone by the time the task
                        // runs.
                        post([again, id, uri, status, error] {
                            again->navigation_completed(id, uri, status >= 200 && status < 400, error);
                        });
                    });
}

// Ends a navigation, whether it succeeded, failed or was cancelled. It must run exactly once for
// each begin_navigation, since it takes back the count made there.
void WebView::navigation_completed(uint64_t id, const std::wstring& uri, bool success,
                                   COREWEBVIEW2_WEB_ERROR_STATUS error) {
    --standin().pending_navigations;
    // This comes before the closed_ test so that a closed view also releases a waiting script. The
    // next action is only posted, so it does not run inside this function, but it is queued ahead
    // of tasks the handlers post below.
    resume_when_idle();
    if (closed_)
        return;
    // On success the log shows 0 whatever error was passed in, while the event arguments get the
    // UNKNOWN status. The caller's error is used only for a failure.
    record("navigation_completed", {{"id", id},
                                    {"uri", utf8(uri)},
                                    {"success", success},
                                    {"web_error_status", success ? 0 : static_cast<int>(error)}});
    auto args =
        make<NavigationCompletedArgs>(id, success, success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : error);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (success) {
        // Scripts are listed in the order they were added, and only for a successful navigation.
        // The list is built after the handlers have run, so it includes scripts they added or
        // removed.
        json ids = json::array();
        for (const auto& entry : document_scripts_)
            ids.push_back(utf8(entry.first));
        record("document_created", {{"uri", utf8(uri)}, {"scripts", ids}});
    }
    // The first navigation to complete on an open view starts the script, even if it failed or was
    // cancelled. The flag is shared by the process, so later completions do not start it again.
    // Posting comes last, after any tasks the handlers queued.
    if (!standin().actions_started) {
        standin().actions_started = true;
        post(run_next_action);
    }
}

WebView* current_web_view = nullptr;

} // namespace tavlo::webview2_standin
