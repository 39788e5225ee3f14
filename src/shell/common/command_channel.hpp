// The page's command channel, the same for every window: the preflight answer, the access check,
// who may read an answer, the built-in commands and the dispatch of the program's own.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "command/command.hpp"
#include "shell/channel/permissions.hpp"
#include "shell/common/page_events.hpp"
#include "shell/common/shell_response.hpp"

namespace tavlo::shell {

// One call as the web view delivered it as a request to the channel's address.
struct ChannelRequest {
    std::string method;
    // The request's path, still percent-encoded: "/shell%3Aevents.listen".
    std::string path;
    std::optional<std::string> origin_header;
    // The address of the page shown in the calling web view.
    std::string page_uri;
    // Whether the call came from the window "main"'s own web view.
    bool from_main_view = false;
    std::string content_type;
    std::string body;
};

// One call, however it travelled: a request to the channel's address, or a web message to the host.
struct ChannelCall {
    std::string command;
    // The calling document's origin as the web view reports it: a request's Origin header, or the
    // origin of the address of the document that posted a message; nothing when it reports none.
    std::optional<std::string> caller_origin;
    // The address of the page shown in the calling web view.
    std::string page_uri;
    // Whether the call came from the window "main"'s own web view.
    bool from_main_view = false;
    std::string content_type;
    // The JSON text of the arguments.
    std::string body;
};

// What the window does for the built-in window commands. Called on the main thread.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void start_dragging() = 0;
    virtual void toggle_maximized() = 0;
};

// Hands a finished answer to the web view; the window moves it to its main thread when it is called
// from another. Called once per call.
using SendResponse = std::function<void(ShellResponse)>;

// Answers one call exactly once, from whichever thread the answer comes.
class ChannelResponder {
public:
    ChannelResponder(SendResponse send, std::string page_origin)
        : m_send(std::move(send)), m_page_origin(std::move(page_origin)) {}
    // A call whose handler dropped its responder must not leave the page waiting for ever.
    ~ChannelResponder();

    ChannelResponder(const ChannelResponder&) = delete;
    ChannelResponder& operator=(const ChannelResponder&) = delete;

    void answer(const command::CommandOutcome& outcome) { finish(outcome, channel::Access::Allowed); }
    // A call the access check turned down: it did not run, and its caller may read why.
    void refuse(std::string_view command);

private:
    void finish(const command::CommandOutcome& outcome, channel::Access access);

    SendResponse m_send;
    std::string m_page_origin;
    std::atomic<bool> m_answered = false;
};

class CommandChannel {
public:
    // `page_origin` is the one origin whose pages may call; it is also who may read their answers.
    CommandChannel(const channel::GrantTable& grants, std::string page_origin)
        : m_grants(grants), m_page_origin(std::move(page_origin)) {}

    // Handles one call on the window's main thread. Built-in commands are answered before this
    // returns; the program's own commands may answer later, from another thread.
    void handle(const ChannelRequest& request, SendResponse send, command::CommandContext context,
                WindowControls& window);
    // The same for a call that came without a request: the access check, then the command.
    void handle_call(const ChannelCall& call, SendResponse send, command::CommandContext context,
                     WindowControls& window);

    // The page's subscriptions, for the window's delivery of events. Main thread only.
    [[nodiscard]] EventListeners& listeners() { return m_listeners; }
    [[nodiscard]] const std::string& page_origin() const { return m_page_origin; }

private:
    [[nodiscard]] command::CommandOutcome handle_builtin(const std::string& command,
                                                         const std::optional<nlohmann::json>& arguments,
                                                         WindowControls& window);

    const channel::GrantTable& m_grants;
    std::string m_page_origin;
    EventListeners m_listeners;
};

// The answer to a preflight: the page origin passes it; a caller of another origin passes it only to
// reach its refusal.
[[nodiscard]] ShellResponse preflight_answer(channel::PageOrigin origin, std::string_view page_origin);

} // namespace tavlo::shell
