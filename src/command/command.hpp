// One command call of the page, its arguments and what its body is given.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "command/task_runner.hpp"
#include "result/result.hpp"
#include "json/exact_value.hpp"
#include "json/writer.hpp"

namespace tavlo::command {

// The answer of a call: a JSON value, or the rejection value (the failure text as a JSON string).
using CommandOutcome = std::expected<json::OrderedJson, json::OrderedJson>;
using Responder = std::function<void(CommandOutcome)>;

struct CommandCall {
    std::string name;
    // The JSON object of arguments; nothing when the call carried a raw bytes payload.
    std::optional<nlohmann::json> arguments;
    // Answers the call exactly once.
    Responder respond;
    // The same arguments with every number kept as it was written, for records that the strict
    // reader decodes as it decodes their files; nothing where the caller has only the parsed value.
    std::optional<json::ExactValue> exact_arguments;
};

// What every command body may use: the managed state, the application handle and the task runner.
struct CommandContext {
    AppState& state;
    AppHandlePtr app;
    TaskRunner& tasks;
    // The call's place in the install queue, drawn when the call arrived (install and uninstall only),
    // so operations run in the order the page asked for them.
    std::shared_ptr<FifoLock::Ticket> install_ticket = nullptr;
};

// Takes arguments out of a call's JSON object with the rejection texts the page expects.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const std::optional<nlohmann::json>& arguments,
                const json::ExactValue* exact_arguments = nullptr)
        : m_command(command), m_arguments(arguments), m_exact_arguments(exact_arguments) {}

    [[nodiscard]] Result<std::string> text(std::string_view key) const;
    [[nodiscard]] Result<bool> flag(std::string_view key) const;
    // The raw value of a key, for arguments decoded by their own record reader.
    [[nodiscard]] Result<const nlohmann::json*> value(std::string_view key) const;
    // The same value with its numbers as the call wrote them (as parsed, when the call's exact
    // arguments are not at hand); the rejection texts of value().
    [[nodiscard]] Result<json::ExactValue> exact_value(std::string_view key) const;

    // "invalid args `{key}` for command `{command}`: {reason}".
    [[nodiscard]] std::string invalid(std::string_view key, std::string_view reason) const;

    [[nodiscard]] std::string_view command() const { return m_command; }

private:
    std::string_view m_command;
    const std::optional<nlohmann::json>& m_arguments;
    const json::ExactValue* m_exact_arguments;
};

// "invalid type: {found}, expected {expected}" for an already parsed value.
[[nodiscard]] std::string invalid_type_of(const nlohmann::json& value, std::string_view expected);
[[nodiscard]] std::string invalid_type_of(const json::ExactValue& value, std::string_view expected);

} // namespace tavlo::command
