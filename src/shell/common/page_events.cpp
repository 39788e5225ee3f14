// Events to the page: which of the page's handlers listen to what, and the scripts that reach it.
#include "shell/common/page_events.hpp"

#include <fmt/format.h>

namespace tavlo::shell {

namespace {

// Every character beyond ASCII escaped, so the text is also a valid script literal.
std::string script_literal(const json::OrderedJson& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace

void EventListeners::unlisten(const std::string& event, long long handler) {
    auto found = m_listeners.find(event);
    if (found == m_listeners.end())
        return;
    found->second.erase(handler);
    if (found->second.empty())
        m_listeners.erase(found);
}

std::vector<long long> EventListeners::handlers_of(const std::string& event) const {
    auto found = m_listeners.find(event);
    if (found == m_listeners.end())
        return {};
    return {found->second.begin(), found->second.end()};
}

std::string event_delivery_script(long long handler, std::string_view event,
                                  const json::OrderedJson& payload) {
    json::OrderedJson delivered{{"event", event}, {"id", handler}, {"payload", payload}};
    return fmt::format("window.__tavloShell&&window.__tavloShell.deliver({},{})", handler,
                       script_literal(delivered));
}

std::string channel_address_script(std::string_view channel) {
    return fmt::format("window.__tavloChannel={};", script_literal(json::OrderedJson(channel)));
}

} // namespace tavlo::shell
