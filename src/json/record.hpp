// Record decoding on the strict reader: keys in document order, duplicates refused, unknown keys
// skipped or refused, missing keys defaulted or refused, the array form in field order, and values
// classified exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result/result.hpp"
#include "json/reader.hpp"

namespace tavlo::json {

// Describes the next value the way mismatch messages name it: "null", "boolean `true`",
// "integer `7`", "floating point `1.5`", "string \"x\"", "sequence" or "map". Consumes the value
// only as far as it needs to.
[[nodiscard]] Result<std::string> describe_next_value(Reader& reader);

// "invalid type: {found}, expected {expected}" for the next value, with the reader's position.
[[nodiscard]] std::string invalid_type(Reader& reader, std::string_view expected);

// Typed value readers. Each refuses a value of another kind with the invalid-type text.
[[nodiscard]] Result<std::string> read_string(Reader& reader);
[[nodiscard]] Result<bool> read_bool(Reader& reader);
[[nodiscard]] Result<std::uint8_t> read_u8(Reader& reader);
[[nodiscard]] Result<std::uint64_t> read_u64(Reader& reader);
// A string, or nothing for null.
[[nodiscard]] Result<std::optional<std::string>> read_optional_string(Reader& reader);

// Reads an object of free keys whose every value is read by `entry`, in document order.
[[nodiscard]] Status read_map(Reader& reader, std::string_view expected,
                              const std::function<Status(std::string key, Reader&)>& entry);

// Reads an array whose every element is read by `element`.
[[nodiscard]] Status read_array(Reader& reader, std::string_view expected,
                                const std::function<Status(Reader&)>& element);

struct Field {
    std::string_view key;
    // Reads the value into the record being built.
    std::function<Status(Reader&)> read;
    // Fills the default when the key is missing; without one the key is required.
    std::function<void()> fill_default = {};
};

enum class UnknownKeys { Skip, Refuse };

// Reads one record given as an object (keys in any order) or as an array in field order.
[[nodiscard]] Status read_record(Reader& reader, std::string_view record_name, std::span<const Field> fields,
                                 UnknownKeys unknown = UnknownKeys::Skip);

// Reads a whole document holding one record, with only whitespace around it.
[[nodiscard]] Status read_record_document(std::string_view document, std::string_view record_name,
                                          std::span<const Field> fields,
                                          UnknownKeys unknown = UnknownKeys::Skip,
                                          Positions positions = Positions::Named);

} // namespace tavlo::json
