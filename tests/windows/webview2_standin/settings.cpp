// The web view's switches, each logged when the host sets it.
#include "settings.hpp"
#include "ui_thread.hpp"

#include <string>

namespace tavlo::webview2_standin {

// Backs the property accessors with one getter and one setter, which pick the switch by index and
// build the method name for the thread check from the same index.
HRESULT Settings::get(int index, BOOL* value) {
    if (const HRESULT hr = on_ui_thread(("ICoreWebView2Settings::get_" + std::string(names[index])).c_str());
        FAILED(hr))
        return hr;
    return give(values_[index] ? TRUE : FALSE, value);
}

HRESULT Settings::put(int index, BOOL value) {
    if (const HRESULT hr = on_ui_thread(("ICoreWebView2Settings::put_" + std::string(names[index])).c_str());
        FAILED(hr))
        return hr;
    // Any nonzero BOOL is stored as true, so putting 2 reads back as TRUE.
    values_[index] = value != FALSE;
    record("settings", {{"name", names[index]}, {"value", values_[index]}});
    return S_OK;
}

} // namespace tavlo::webview2_standin
