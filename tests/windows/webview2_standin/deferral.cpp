// The deferral a handler takes to answer an event later.
#include "deferral.hpp"
#include "ui_thread.hpp"

namespace tavlo::webview2_standin {

HRESULT STDMETHODCALLTYPE Deferral::Complete() {
    if (const HRESULT hr = on_ui_thread("ICoreWebView2Deferral::Complete"); FAILED(hr))
        return hr;
    if (!on_complete_)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    post(std::exchange(on_complete_, nullptr));
    return S_OK;
}

} // namespace tavlo::webview2_standin
