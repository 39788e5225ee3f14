// The web view: navigation, requests through the host's filters, web messages, and the events the
// script raises.
#pragma once

#include "com_object.hpp"
#include "event_args.hpp"
#include "events.hpp"
#include "http_headers.hpp"
#include "requests.hpp"
#include "settings.hpp"
#include "shell/windows/webview2_interfaces.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavlo::webview2_standin {

// A uri pattern paired with the kind of resource it applies to. The view keeps these in a plain
// vector, so the container itself does not stop two equal entries from standing side by side.
struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// The empty optional is how a name without a context is told from a real one, so no value of the
// enumeration has to double as "unknown".
std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(const std::string& name);

// What the web view and its controller share: every call from the UI thread only, and none after the
// controller's Close, which fails them with ERROR_INVALID_STATE.
class Closable {
public:
    // Keeps the pointer and copies no text, so the name must outlive the object. WebView passes a
    // string literal, which lives as long as the program.
    explicit Closable(const char* interface_name) : interface_name_(interface_name) {}

protected:
    HRESULT usable(const char* method) const;
    // Runs body when the check passes and hands back body's own HRESULT. When the check fails its
    // code is returned and body does not run at all, so nothing body would write, an out parameter
    // for example, is touched.
    template <typename Body> HRESULT usable(const char* method, Body&& body) const {
        // The call with one argument picks the overload that is not a template. FAILED looks at
        // the sign of the code, so a success code other than S_OK lets the body run too.
        if (const HRESULT hr = usable(method); FAILED(hr))
            return hr;
        return body();
    }
    // A template over the list as well as the handler, so that any type with a fitting add(name,
    // handler, token) will do. name is the bare event name, such as "NavigationStarting"; the
    // "add_" in front is put on here.
    template <typename List, typename Handler>
    HRESULT add_event(List& list, const char* name, Handler* handler, EventRegistrationToken* token) {
        // The string from method_name is a temporary that lives to the end of this whole
        // expression, so the pointer from c_str() stays valid while the check and the lambda run.
        // The lambda captures by reference for the same reason: it has finished before the
        // arguments go away.
        return usable(method_name("add_", name).c_str(), [&] { return list.add(name, handler, token); });
    }
    template <typename List>
    HRESULT remove_event(List& list, const char* name, EventRegistrationToken token) {
        // Goes through the same check as adding. A host that unregisters when the check no longer
        // passes gets the failure code, and the list is left alone.
        return usable(method_name("remove_", name).c_str(), [&] { return list.remove(name, token); });
    }
    // Returns a string by value, so a caller that passes on c_str() must keep the result alive for
    // as long as the pointer is used.
    std::string method_name(const char* prefix, const char* name) const;

    // Protected, so the deriving class can set it itself; it starts out open.
    bool closed_ = false;

private:
    const char* interface_name_;
};

// Each method of ICoreWebView2 needs an override here, even one with nothing to do: a single pure
// virtual left over would make the class abstract, and no object of it could be made.
// STDMETHODCALLTYPE has to stay on each of them, because the calling convention is part of what is
// overridden.
class WebView final : public ComObject<ICoreWebView2>, public Closable {
public:
    // The settings object is made together with the view, so settings_ already refers to an object
    // before the first call can come in.
    WebView() : Closable("ICoreWebView2"), settings_(make<Settings>()) {}
    ~WebView() override;

    // By COM's rule the pointer handed out carries a reference of its own, which the caller
    // releases.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    // As with other LPWSTR results of WebView2, the text belongs to the caller, who frees it with
    // CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override;
    // The token written here is the one key to the registration: remove_NavigationStarting takes
    // it and not the handler. The other add and remove pairs work alike.
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    // Takes the same handler interface as add_NavigationStarting, so the compiler does not notice
    // if the two events are mixed up. The same goes for add_FrameNavigationCompleted and
    // add_NavigationCompleted.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    // Takes the id that WebView2 reports through the completion handler of
    // AddScriptToExecuteOnDocumentCreated, not the text of the script.
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    // Nothing runs a script here: the result is always JSON null.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    // The message has to be JSON text already. PostWebMessageAsString takes any text, and the page
    // receives it as a string: 5 arrives as a number here and as "5" there.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override;
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE
    add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                         EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    // There is no token for a filter. The uri together with the context is what names the entry to
    // take away, so both must be given as they were when it was added.
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;

    // ---- Driven by the controller and the script ----

    // The controller's Close: the browser side goes away and lets go of every handler.
    void close();

    // Unlike Navigate, whose one argument is the address, this also takes whether a user set the
    // navigation off, which navigation_starting has a parameter for. The uri comes by value, so
    // the caller's string need not outlive the call.
    void begin_navigation(std::wstring uri, bool user_initiated);

    // Has no check of closed_, so it still answers once the view is closed. The reference is to
    // the member itself: copy the string if the old address is still needed after the document
    // changes.
    const std::wstring& source() const { return source_; }

    // A request the page makes; on_done runs once it has its answer (or goes unanswered).
    void deliver_request(const std::wstring& method, const std::wstring& uri, HeaderList headers,
                         std::optional<std::string> body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                         std::function<void(ICoreWebView2WebResourceResponse*)> on_done);

    void new_window_requested(const std::wstring& uri);

    // The page posts a message; the host hears of it later, from the message loop, and only of the
    // top document's.
    void web_message(const std::wstring& as_json, std::optional<std::wstring> as_string, bool from_frame);

    // A document the host did not navigate to takes the top place.
    void show_document(const std::wstring& uri);

    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

    void window_close_requested();

private:
    HRESULT post_to_page(const char* kind, std::string message);

    bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

    // The id comes back in navigation_completed. WebView2 hosts use it to match a completed event
    // with its start when one navigation overtakes another.
    void navigation_starting(const std::wstring& uri, uint64_t id, bool user_initiated);

    // error gives the reason when success is false.
    void navigation_completed(uint64_t id, const std::wstring& uri, bool success,
                              COREWEBVIEW2_WEB_ERROR_STATUS error);

    // A counted reference held as long as the view lives. A host that keeps the pointer from
    // get_Settings needs a reference of its own to outlast the view.
    Ref<Settings> settings_;
    // Until a document has been shown, source() answers about:blank and not an empty string.
    std::wstring source_ = L"about:blank";
    // Counts the documents shown, so that a post meant for one does not reach the next.
    uint64_t document_generation_ = 0;
    // Kept apart from settings_: in WebView2 a change to the web message setting takes hold with
    // the next navigation, so the value for the present document can differ from the present
    // setting.
    bool document_messages_enabled_ = true;
    std::vector<Filter> filters_;
    // A vector keeps the pairs in the order of insertion, which a map keyed by one of the strings
    // would lose.
    std::vector<std::pair<std::wstring, std::wstring>> document_scripts_;
    // One list per event, typed by its handler interface, so a handler for another kind of event
    // does not compile here.
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_;
    // Events such as ContentLoading, HistoryChanged and DocumentTitleChanged have add and remove
    // methods above but no Handlers list of their own. This one member is not tied to a single
    // handler interface.
    UnraisedEvents unraised_;
};

// The one web view of the process, which the script acts on.
extern WebView* current_web_view;

} // namespace tavlo::webview2_standin
