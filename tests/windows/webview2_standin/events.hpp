// The handlers of one web view event, registered and removed by token and raised in order.
#pragma once

#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"
#include "ui_thread.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tavlo::webview2_standin {

template <typename Handler> class Handlers {
public:
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token)
            return E_INVALIDARG;
        token->value = standin().next_token++;
        list_.emplace_back(token->value, Ref<Handler>(handler));
        record("handler_added", {{"name", name}, {"token", token->value}});
        return S_OK;
    }
    HRESULT remove(const char* name, EventRegistrationToken token) {
        std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
        record("handler_removed", {{"name", name}, {"token", token.value}});
        return S_OK;
    }
    // Calls every handler registered when the event began; a handler's result does not matter.
    template <typename Sender, typename Args> void raise(Sender* sender, Args* args) {
        std::vector<Ref<Handler>> current;
        for (const auto& entry : list_)
            current.push_back(entry.second);
        for (const auto& handler : current)
            handler->Invoke(sender, args);
    }
    void clear() { list_.clear(); }

private:
    std::vector<std::pair<int64_t, Ref<Handler>>> list_;
};

// Events of slots the host may use but the stand-in never raises. The handler types are only declared,
// so they are kept as IUnknown, which every COM interface begins with.
struct UnraisedEvents {
    template <typename Handler>
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
        return handlers.add(name, reinterpret_cast<IUnknown*>(handler), token);
    }
    HRESULT remove(const char* name, EventRegistrationToken token) { return handlers.remove(name, token); }
    Handlers<IUnknown> handlers;
};

} // namespace tavlo::webview2_standin
