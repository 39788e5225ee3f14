// The page's command channel, the same for every window.
#include "shell/common/command_channel.hpp"

#include <memory>

#include "app/dispatcher.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/channel/ipc_call.hpp"

namespace tavlo::shell {

namespace {

// Who may read a channel answer: the page origin, or anyone for a refusal.
constexpr const char* allow_origin_header = "Access-Control-Allow-Origin";

// Puts the text on the error side of the outcome, as a JSON string; finish turns that side into
// status 400.
command::CommandOutcome rejection(std::string text) {
    return std::unexpected(json::OrderedJson(std::move(text)));
}

} // namespace

// Runs when the last holder lets go of the responder, on whichever thread that happens. After an
// earlier answer it sends nothing, because finish finds m_answered already set.
ChannelResponder::~ChannelResponder() {
    answer(rejection("The command ended without an answer."));
}

void ChannelResponder::refuse(std::string_view command) {
    finish(rejection(channel::command_refused_text(command)), channel::Access::Refused);
}

void ChannelResponder::finish(const command::CommandOutcome& outcome, channel::Access access) {
    // The exchange sets the flag and returns its old value in one step, so of two threads
    // answering together only one sees false and sends.
    if (m_answered.exchange(true))
        return;
    const json::OrderedJson& value = outcome ? *outcome : outcome.error();
    // Non-ASCII characters are written as escapes, and invalid UTF-8 is replaced instead of
    // raising an exception. That matters because the destructor also comes through here, and an
    // exception leaving it would end the program.
    std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // The status carries the outcome: channel_answer_message writes "ok" for 200 and "error" for
    // 400. A refusal is also 400 and differs in who may read it.
    m_send(ShellResponse{
        outcome ? 200 : 400,
        "application/json",
        {text.begin(), text.end()},
        {{allow_origin_header, std::string(channel::answer_readable_by(access, m_page_origin))}}});
}

ShellResponse preflight_answer(channel::PageOrigin origin, std::string_view page_origin) {
    auto access = origin == channel::PageOrigin::Local ? channel::Access::Allowed : channel::Access::Refused;
    return {204,
            "text/plain",
            {},
            {{allow_origin_header, std::string(channel::answer_readable_by(access, page_origin))},
             {"Access-Control-Allow-Methods", "POST"},
             {"Access-Control-Allow-Headers", "Content-Type"}}};
}

void CommandChannel::handle(const ChannelRequest& request, SendResponse send, command::CommandContext context,
                            WindowControls& window) {
    ChannelCall call{channel::command_name_from_path(request.path),
                     request.origin_header,
                     request.page_uri,
                     request.from_main_view,
                     request.content_type,
                     request.body};
    // A preflight asks only whether the real request may be sent, so it is answered before the
    // access check and no command runs.
    if (request.method == "OPTIONS") {
        send(preflight_answer(channel::classify_call_origin(call.caller_origin, call.page_uri, m_page_origin),
                              m_page_origin));
        return;
    }
    if (request.method != "POST") {
        // The temporary responder sends the refusal, and its destructor at the end of the
        // statement then has nothing left to send.
        ChannelResponder(std::move(send), m_page_origin).refuse(call.command);
        return;
    }
    handle_call(call, std::move(send), std::move(context), window);
}

void CommandChannel::handle_call(const ChannelCall& call, SendResponse send, command::CommandContext context,
                                 WindowControls& window) {
    // An empty label matches no grant, so a view other than the main one gets no built-in command
    // even when its page is local.
    channel::CallSite site{call.from_main_view ? app_config::main_window_label : std::string_view{},
                           channel::classify_call_origin(call.caller_origin, call.page_uri, m_page_origin)};
    // Shared because the respond callback below may outlive this call. The last copy to go
    // triggers the destructor's fallback answer.
    auto reply = std::make_shared<ChannelResponder>(std::move(send), m_page_origin);
    const std::string& command = call.command;
    // The check comes before the arguments are decoded, so a refused call's body is not parsed and
    // malformed JSON cannot replace the refusal with a parse error.
    if (channel::check_access(m_grants, site, command) == channel::Access::Refused) {
        reply->refuse(command);
        return;
    }

    auto arguments = channel::decode_call_arguments(command, call.content_type, call.body);
    if (!arguments) {
        reply->answer(rejection(arguments.error()));
        return;
    }
    if (channel::parse_builtin(command)) {
        reply->answer(handle_builtin(command, *arguments, window));
        return;
    }

    command::CommandCall dispatched;
    dispatched.name = command;
    dispatched.arguments = std::move(*arguments);
    // Parses the same body a second time, since the first parse does not keep numbers as they were
    // written.
    dispatched.exact_arguments = channel::exact_call_arguments(call.content_type, call.body);
    dispatched.respond = [reply](command::CommandOutcome outcome) { reply->answer(outcome); };
    // False means that no handler took the name. `command` still refers to the call's own text, so
    // it is usable after `dispatched` has been moved.
    if (!app::invoke_handler(context, std::move(dispatched)))
        reply->answer(rejection(app::command_not_found_text(command)));
}

command::CommandOutcome CommandChannel::handle_builtin(const std::string& command,
                                                       const std::optional<nlohmann::json>& arguments,
                                                       WindowControls& window) {
    // Dereferenced without a test because handle_call comes here only after parse_builtin gave a
    // value. The views point into `command`, which outlives this function's work.
    auto builtin = *channel::parse_builtin(command);
    command::CommandArgs args(command, arguments);

    if (builtin.group == "events" && (builtin.command == "listen" || builtin.command == "unlisten")) {
        auto event = args.text("event");
        if (!event)
            return rejection(event.error());
        auto handler = args.value("handler");
        if (!handler)
            return rejection(handler.error());
        // The type must be a JSON integer: 7 passes, while 7.0 and "7" are rejected with a text
        // that names the argument.
        if (!(*handler)->is_number_integer())
            return rejection(args.invalid("handler", command::invalid_type_of(**handler, "an integer")));
        auto id = (*handler)->get<long long>();
        if (builtin.command == "listen")
            m_listeners.listen(*event, id);
        else
            m_listeners.unlisten(*event, id);
        // A command without a result still answers: the JSON null is sent as the body "null" with
        // status 200.
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "start_dragging") {
        window.start_dragging();
        return json::OrderedJson(nullptr);
    }
    if (builtin.group == "windows" && builtin.command == "drag_region_toggle_maximize") {
        window.toggle_maximized();
        return json::OrderedJson(nullptr);
    }
    // Granted to the page, but not offered by this shell: the page uses none of the others.
    return rejection(app::command_not_found_text(command));
}

} // namespace tavlo::shell
