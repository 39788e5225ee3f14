// Argument extraction with the dispatcher's rejection texts.
#include "command/command.hpp"

#include <fmt/format.h>

#include "json/record.hpp"

namespace tavlo::command {

// Takes typed arguments out of a page call and words the rejection when one is missing or of the
// wrong type. text, flag and exact_value all go through value, so a bytes payload or an absent key
// is refused alike everywhere. Type mismatches are worded by turning the value back into JSON text
// and letting the JSON reader describe what it finds there.
static std::string invalid_type_of_text(const std::string& text, std::string_view expected) {
    json::Reader reader(text, json::Positions::Omitted);
    return json::invalid_type(reader, expected);
}

std::string invalid_type_of(const nlohmann::json& value, std::string_view expected) {
    // With the replace handler, dump substitutes invalid UTF-8 instead of throwing, so a malformed
    // string still gets its rejection text.
    return invalid_type_of_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                expected);
}

std::string invalid_type_of(const json::ExactValue& value, std::string_view expected) {
    return invalid_type_of_text(json::to_compact(value), expected);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

// The pointer leads into the call's own arguments, which this object only refers to, so the call
// must outlive both.
Result<const nlohmann::json*> CommandArgs::value(std::string_view key) const {
    if (!m_arguments)
        return failure(invalid(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                             m_command, key)));
    if (m_arguments->is_object()) {
        auto found = m_arguments->find(key);
        if (found != m_arguments->end())
            return &*found;
    }
    return failure(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
}

Result<json::ExactValue> CommandArgs::exact_value(std::string_view key) const {
    auto found = value(key);
    if (!found)
        return failure(found.error());
    // value has already vouched for the key; this only looks for the form that keeps the numbers
    // as written.
    if (m_exact_arguments && m_exact_arguments->is_object()) {
        if (const json::ExactValue* exact = m_exact_arguments->find(key))
            return *exact;
    }
    // Numbers here carry the parsed value's spelling: a call's 1e2 was parsed as a floating-point
    // number and comes back as 100.0.
    auto reparsed = json::parse_exact_value(
        (*found)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), json::Positions::Omitted);
    if (!reparsed)
        return failure(invalid(key, reparsed.error()));
    return reparsed;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    auto found = value(key);
    if (!found)
        return failure(found.error());
    if (!(*found)->is_string())
        return failure(invalid(key, invalid_type_of(**found, "a string")));
    return (*found)->get<std::string>();
}

Result<bool> CommandArgs::flag(std::string_view key) const {
    auto found = value(key);
    if (!found)
        return failure(found.error());
    if (!(*found)->is_boolean())
        return failure(invalid(key, invalid_type_of(**found, "a boolean")));
    return (*found)->get<bool>();
}

} // namespace tavlo::command
