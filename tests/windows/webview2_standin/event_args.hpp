// The arguments of the navigation, new window, web message and process failure events.
#pragma once

#include "com_object.hpp"
#include "http_headers.hpp"
#include "shell/windows/webview2_interfaces.hpp"
#include "text.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tavlo::webview2_standin {

// Holds the data of one event each, fixed at construction apart from the host's decisions on a
// navigation or a new window. The code raising an event builds the object, passes it to the
// handlers and then reads those decisions back through plain C++ methods such as cancelled and
// outcome. A new window request needs one step more: handlers_returned must follow the handlers,
// or a request without a deferral is never resolved.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, uint64_t id, bool user_initiated)
        : uri_(std::move(uri)), id_(id), user_initiated_(user_initiated),
          headers_(make<RequestHeaders>(HeaderList{})) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
    // Read this after the handlers have run, since any of them may still change the decision
    // through put_Cancel.
    bool cancelled() const { return cancel_; }

private:
    // Static because it works only on the flag passed in, which lets one helper serve several
    // getters.
    static HRESULT get_flag(const char* method, bool flag, BOOL* out);
    std::wstring uri_;
    uint64_t id_;
    bool user_initiated_;
    bool cancel_ = false;
    // Starts empty and is shared with every caller of get_RequestHeaders, so handlers' edits
    // collect in this one object.
    Ref<RequestHeaders> headers_;
};

// Reports how a navigation ended. The id is what lets a host match this event to the starting
// event of the same navigation.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : id_(id), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    uint64_t id_;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// Carries a request that may outlive its event: with a deferral taken, the host can set the window
// or the handled flag after its handler has returned, until it completes the deferral.
class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowRequestedArgs(std::wstring uri, std::function<void()> on_resolved)
        : uri_(std::move(uri)), on_resolved_(std::move(on_resolved)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override;
    // Resolves the request unless a deferral was taken.
    void handlers_returned();
    json outcome() const;

private:
    std::wstring uri_;
    // Runs once the host's decision is final. It becomes empty as soon as it is posted or given to
    // a deferral, which limits it to one run.
    std::function<void()> on_resolved_;
    Ref<ICoreWebView2> new_window_;
    bool handled_ = false;
    // Set by GetDeferral and never cleared, so the request stays in the host's hands from then on.
    bool deferred_ = false;
};

// Holds a page's message in its JSON form and, if the page posted a string, as plain text too.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring as_json, std::optional<std::wstring> as_string)
        : source_(std::move(source)), json_(std::move(as_json)), string_(std::move(as_string)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override;

private:
    std::wstring source_;
    std::wstring json_;
    // Empty optional means the message was not a string, which differs from a string of no
    // characters.
    std::optional<std::wstring> string_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

} // namespace tavlo::webview2_standin
