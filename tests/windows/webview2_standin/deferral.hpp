// The deferral a handler takes to answer an event later.
#pragma once

#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"

#include <functional>
#include <utility>

namespace tavlo::webview2_standin {

class Deferral final : public ComObject<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) {}
    HRESULT STDMETHODCALLTYPE Complete() override;

private:
    std::function<void()> on_complete_;
};

} // namespace tavlo::webview2_standin
