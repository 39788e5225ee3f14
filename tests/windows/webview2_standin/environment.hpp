// The environment: it makes controllers and the responses the host answers requests with.
#pragma once

#include "com_object.hpp"
#include "events.hpp"
#include "shell/windows/webview2_interfaces.hpp"

namespace tavlo::webview2_standin {

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    ~Environment() override;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

private:
    // Keeps registrations for the new browser version event so that adding and removing work by
    // token, though the event is never raised.
    UnraisedEvents unraised_;
};

} // namespace tavlo::webview2_standin
