// Calls and answers carried as web messages between the page and its host.
#include "shell/common/channel_message.hpp"

#include <nlohmann/json.hpp>

namespace tavlo::shell {

std::optional<ChannelMessage> read_channel_message(std::string_view message_json) {
    auto message = nlohmann::json::parse(message_json, nullptr, false);
    if (!message.is_object())
        return std::nullopt;
    auto text_of = [&](const char* key) -> const nlohmann::json* {
        auto found = message.find(key);
        return found != message.end() && found->is_string() ? &*found : nullptr;
    };
    const auto* id = text_of("id");
    const auto* command = text_of("command");
    const auto* arguments = text_of("arguments");
    if (!id || !command || !arguments)
        return std::nullopt;
    return ChannelMessage{id->dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                          command->get<std::string>(), arguments->get<std::string>()};
}

std::string channel_answer_message(std::string_view id, const ShellResponse& answer) {
    // The answer's body is already one JSON value, written by the channel; it is placed as it is.
    std::string body = answer.body_text();
    if (body.empty())
        body = "null";
    std::string message = "{\"id\":";
    message += id;
    message += answer.status >= 200 && answer.status < 300 ? ",\"ok\":" : ",\"error\":";
    message += body;
    message += '}';
    return message;
}

} // namespace tavlo::shell
