// Compiles the web view declarations on their own and checks the facts a slip would break.
#include "shell/windows/webview2_interfaces.hpp"

#include <type_traits>

static_assert(sizeof(EventRegistrationToken) == 8);
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
static_assert(
    std::is_same_v<CreateCoreWebView2EnvironmentWithOptionsFunction,
                   HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>);

// Every declared interface has its id, as QueryInterface implementations need it.
const IID* const tavlo_webview2_interface_ids[] = {
    &__uuidof(ICoreWebView2Environment), &__uuidof(ICoreWebView2Controller), &__uuidof(ICoreWebView2),
    &__uuidof(ICoreWebView2Settings),    &__uuidof(ICoreWebView2Deferral),
};
