// The environment: it makes controllers and the responses the host answers requests with.
#include "environment.hpp"
#include "controller.hpp"
#include "requests.hpp"
#include "ui_thread.hpp"

#include <cstdint>
#include <utility>

namespace tavlo::webview2_standin {

// Answers the host only after each interface method has checked the calling thread. A controller
// comes later, through a posted call of the completion handler, while a response is built and
// returned inside the call. Both paths first look at the failures held in the shared standin()
// state, so a test can make either go wrong. The destructor's record tells a test when the host's
// references have let the environment go.
Environment::~Environment() {
    record("released", {{"object", "ICoreWebView2Environment"}});
}

HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2Environment::CreateCoreWebView2Controller"); FAILED(hr))
        return hr;
    if (!handler)
        return E_POINTER;
    // Recorded before the parent is checked, so a request with a bad window handle still appears
    // in the log ahead of its failure.
    record("controller_requested", {{"parent", reinterpret_cast<uintptr_t>(parent)}});
    // The handler is invoked after this call has returned, so the posted lambdas capture this
    // reference by copy to keep it alive until then.
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
    HRESULT failure = standin().controller_failure;
    HWND child = nullptr;
    // An invalid parent replaces any failure set in the shared state, and either one skips the
    // window creation below.
    if (!::IsWindow(parent))
        failure = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    if (SUCCEEDED(failure)) {
        // The web view's window is in place before this call returns.
        child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                  parent, nullptr, this_module(), nullptr);
        if (!child)
            failure = HRESULT_FROM_WIN32(::GetLastError());
    }
    if (FAILED(failure)) {
        // The request itself was accepted, so the caller gets S_OK and learns of the failure only
        // through the handler, with a null controller.
        post([keep, failure] {
            record("controller_failed", {{"hresult", hresult_text(failure)}});
            keep->Invoke(failure, nullptr);
        });
        return S_OK;
    }
    post([keep, parent, child] {
        // This reference lasts only for the lambda, so the handler must take its own to keep the
        // controller.
        auto controller = make<Controller>(parent, child);
        record("controller_created");
        keep->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                       ICoreWebView2WebResourceResponse** response) {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2Environment::CreateWebResourceResponse"); FAILED(hr))
        return hr;
    if (!response)
        return E_POINTER;
    // The exchange puts S_OK back as it reads, so a failure set once hits one call and the next
    // call succeeds.
    if (const HRESULT failure = std::exchange(standin().next_response_failure, S_OK); FAILED(failure)) {
        record("response_creation_failed", {{"hresult", hresult_text(failure)}});
        *response = nullptr;
        return failure;
    }
    auto created = make<Response>(content, status, reason ? reason : L"");
    // Null headers are accepted and leave the response's header list as it was built.
    if (headers)
        parse_header_lines(headers, created->headers());
    return Ref<ICoreWebView2WebResourceResponse>(created.get()).copy_to(response);
}

HRESULT STDMETHODCALLTYPE Environment::get_BrowserVersionString(LPWSTR* version) {
    return on_ui_thread("ICoreWebView2Environment::get_BrowserVersionString",
                        [&] { return hand_out(L"0.0.0.0 stand-in", version); });
}

HRESULT STDMETHODCALLTYPE Environment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
    return on_ui_thread("ICoreWebView2Environment::add_NewBrowserVersionAvailable",
                        [&] { return unraised_.add("NewBrowserVersionAvailable", handler, token); });
}

HRESULT STDMETHODCALLTYPE Environment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
    return on_ui_thread("ICoreWebView2Environment::remove_NewBrowserVersionAvailable",
                        [&] { return unraised_.remove("NewBrowserVersionAvailable", token); });
}

} // namespace tavlo::webview2_standin
