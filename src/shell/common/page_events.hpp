// Events to the page: which of the page's handlers listen to what, and the scripts that reach it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"

namespace tavlo::shell {

// The page's subscriptions. Used on the window's main thread only.
class EventListeners {
public:
    void listen(const std::string& event, long long handler) { m_listeners[event].insert(handler); }
    void unlisten(const std::string& event, long long handler);
    // A new page starts without subscriptions.
    void clear() { m_listeners.clear(); }
    [[nodiscard]] std::vector<long long> handlers_of(const std::string& event) const;

private:
    std::map<std::string, std::set<long long>, std::less<>> m_listeners;
};

// The script that hands one event to one of the page's handlers; nothing happens on a page that
// has no receiver.
[[nodiscard]] std::string event_delivery_script(long long handler, std::string_view event,
                                                const json::OrderedJson& payload);

// The script a window runs when each document is created, before the page's own: it names the
// command channel's route for the page (its address, or web_message_route).
[[nodiscard]] std::string channel_address_script(std::string_view channel);

} // namespace tavlo::shell
