// Calls and answers carried as web messages between the page and its host: what a page's message
// holds, and the message that answers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/common/shell_response.hpp"

namespace tavlo::shell {

// The route a window names instead of an address when the page's calls travel as the web view's
// messages to its host (window.chrome.webview.postMessage) and its answers come back the same way.
inline constexpr std::string_view web_message_route = "web-message";

// One call as the page posts it: {"id": text, "command": text, "arguments": text}, the arguments
// being the JSON text of the argument object exactly as the page wrote it, as a channel request's body
// would carry it.
struct ChannelMessage {
    // The call's id as JSON text, handed back unchanged in its answer.
    std::string id;
    std::string command;
    std::string arguments;
};

// The call a message carries; nothing when the message is not one (then no id can be answered either).
[[nodiscard]] std::optional<ChannelMessage> read_channel_message(std::string_view message_json);

// The message that answers the call `id` (JSON text) with a finished channel answer: {"id": id, "ok":
// answer} for a success, {"id": id, "error": error value} for a rejection or refusal.
[[nodiscard]] std::string channel_answer_message(std::string_view id, const ShellResponse& answer);

} // namespace tavlo::shell
