// The arguments of the navigation, new window, web message and process failure events.
#include "event_args.hpp"
#include "deferral.hpp"
#include "ui_thread.hpp"

namespace tavlo::webview2_standin {

// Gives handlers read access to an event's data and stores what they decide. The getters check the
// thread and then copy a field out, while the put methods change fields that the raising code
// reads once the handlers are done. A new window request may also be settled later: its callback
// is posted either by handlers_returned or by the deferral's Complete, and moving the callback out
// keeps it from being posted by both.
HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_Uri(LPWSTR* uri) {
    return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_Uri",
                        [&] { return hand_out(uri_, uri); });
}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
    return get_flag("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", user_initiated_, value);
}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_IsRedirected(BOOL* value) {
    // The flag is fixed at false, so a host never sees a navigation reported as a redirect.
    return get_flag("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", false, value);
}

HRESULT STDMETHODCALLTYPE
NavigationStartingArgs::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
    return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders", [&] {
        // Each call hands out the same header object, so a header set by one handler is seen by
        // the next.
        return Ref<ICoreWebView2HttpRequestHeaders>(headers_.get()).copy_to(headers);
    });
}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_Cancel(BOOL* cancel) {
    // Reads the current decision, so a later handler sees what an earlier one chose.
    return get_flag("ICoreWebView2NavigationStartingEventArgs::get_Cancel", cancel_, cancel);
}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::put_Cancel(BOOL cancel) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2NavigationStartingEventArgs::put_Cancel"); FAILED(hr))
        return hr;
    // Any nonzero BOOL counts as true: a host passing 2 or -1 cancels, and get_Cancel then reports
    // TRUE.
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NavigationStartingArgs::get_NavigationId(UINT64* id) {
    return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_NavigationId",
                        [&] { return give(id_, id); });
}

// Shared by the BOOL getters of this class. The caller passes its own method name so that a call
// from the wrong thread is reported under that name.
HRESULT NavigationStartingArgs::get_flag(const char* method, bool flag, BOOL* out) {
    if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
        return hr;
    return give(flag ? TRUE : FALSE, out);
}

HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_IsSuccess(BOOL* success) {
    return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess",
                        [&] { return give(success_ ? TRUE : FALSE, success); });
}

HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus",
                        [&] { return give(status_, status); });
}

HRESULT STDMETHODCALLTYPE NavigationCompletedArgs::get_NavigationId(UINT64* id) {
    return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId",
                        [&] { return give(id_, id); });
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_Uri(LPWSTR* uri) {
    return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_Uri",
                        [&] { return hand_out(uri_, uri); });
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* window) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
        FAILED(hr))
        return hr;
    // Only stored here; outcome reads whether a window was set, so the last call before the
    // request is resolved decides.
    new_window_ = window;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** window) {
    return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow",
                        [&] { return new_window_.copy_to(window); });
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::put_Handled(BOOL handled) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::put_Handled"); FAILED(hr))
        return hr;
    handled_ = handled != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_Handled(BOOL* handled) {
    return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_Handled",
                        [&] { return give(handled_ ? TRUE : FALSE, handled); });
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_IsUserInitiated(BOOL* value) {
    // A new window request is always reported as started by the user.
    return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated",
                        [&] { return give(TRUE, value); });
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral"); FAILED(hr))
        return hr;
    // Checked before any state changes, so a call with a null pointer leaves the request
    // undeferred and handlers_returned can still resolve it.
    if (!deferral)
        return E_POINTER;
    deferred_ = true;
    // The callback moves into the deferral, which posts it on Complete. From here on this object
    // can no longer resolve the request itself.
    return make<Deferral>(std::exchange(on_resolved_, nullptr)).copy_to(deferral);
}

HRESULT STDMETHODCALLTYPE NewWindowRequestedArgs::get_WindowFeatures(ICoreWebView2WindowFeatures**) {
    return unimplemented("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures");
}

// To be called once the event's handlers have run. Without a deferral it posts the callback, so
// resolution still happens from the message loop and not inside this call; with one it does
// nothing and the deferral decides the moment. A second call finds the callback gone and posts
// nothing.
void NewWindowRequestedArgs::handlers_returned() {
    if (!deferred_ && on_resolved_)
        post(std::exchange(on_resolved_, nullptr));
}

// Sums up the decision for the log and is meaningful once the request is resolved. A popup counts
// as opened only if the host did neither thing: handled false with no window gives true, while
// handled true or a window set gives false.
json NewWindowRequestedArgs::outcome() const {
    return {{"uri", utf8(uri_)},
            {"handled", handled_},
            {"new_window_set", static_cast<bool>(new_window_)},
            {"opened_popup", !handled_ && !new_window_}};
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::get_Source(LPWSTR* source) {
    return on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::get_Source",
                        [&] { return hand_out(source_, source); });
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::get_WebMessageAsJson(LPWSTR* message) {
    return on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson",
                        [&] { return hand_out(json_, message); });
}

HRESULT STDMETHODCALLTYPE WebMessageArgs::TryGetWebMessageAsString(LPWSTR* message) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
        FAILED(hr))
        return hr;
    // A message that was not a string has no text form. The output is nulled so the caller has no
    // stale pointer to free, and the error sends it to get_WebMessageAsJson. An empty string is
    // still a string and takes the path below.
    if (!string_) {
        if (message)
            *message = nullptr;
        return E_INVALIDARG;
    }
    return hand_out(*string_, message);
}

HRESULT STDMETHODCALLTYPE ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    return on_ui_thread("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind",
                        [&] { return give(kind_, kind); });
}

} // namespace tavlo::webview2_standin
