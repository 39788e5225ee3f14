// The web view's switches, each logged when the host sets it.
#pragma once

#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"

namespace tavlo::webview2_standin {

// Holds the web view's nine on/off switches in one array and exposes each as a COM property pair.
// The macro generates the pairs, which forward to the shared get and put with a fixed index. That
// index selects both the stored value and the name used in the log.
class Settings final : public ComObject<ICoreWebView2Settings> {
public:
// The index is written by hand and must match the position in names and stay within values_, from
// 0 to 8. A new switch needs an entry here and in names, and a larger array.
#define TAVLO_STANDIN_SETTING(Name, index)                                                                   \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                                             \
        return get(index, value);                                                                            \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                              \
        return put(index, value);                                                                            \
    }
    TAVLO_STANDIN_SETTING(IsScriptEnabled, 0)
    TAVLO_STANDIN_SETTING(IsWebMessageEnabled, 1)
    TAVLO_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, 2)
    TAVLO_STANDIN_SETTING(IsStatusBarEnabled, 3)
    TAVLO_STANDIN_SETTING(AreDevToolsEnabled, 4)
    TAVLO_STANDIN_SETTING(AreDefaultContextMenusEnabled, 5)
    TAVLO_STANDIN_SETTING(AreHostObjectsAllowed, 6)
    TAVLO_STANDIN_SETTING(IsZoomControlEnabled, 7)
    TAVLO_STANDIN_SETTING(IsBuiltInErrorPageEnabled, 8)
#undef TAVLO_STANDIN_SETTING

private:
    // Order matters: IsStatusBarEnabled is index 3 above and so must be the fourth entry here, or
    // its changes would be logged under another name.
    static constexpr const char* names[] = {
        "IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
        "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
        "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"};
    HRESULT get(int index, BOOL* value);
    HRESULT put(int index, BOOL value);
    // Every switch starts on, as in the runtime.
    bool values_[9] = {true, true, true, true, true, true, true, true, true};
};

} // namespace tavlo::webview2_standin
