// Field tables: one table per record names each key once, with its member and its value codec, and
// drives both the record's strict reader and its compact writer, so the two always agree.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/utf8.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tavlo::json {

// Stores what a typed reader gave into `target`.
template <typename T, typename Read> [[nodiscard]] Status read_into(Reader& reader, T& target, Read read) {
    auto value = read(reader);
    if (!value)
        return failure(value.error());
    target = std::move(*value);
    return {};
}

// Value codecs: how one member is read from the strict reader and written as a JSON value.

struct TextCodec {
    [[nodiscard]] Status read(Reader& reader, std::string& target) const {
        return read_into(reader, target, read_string);
    }
    [[nodiscard]] OrderedJson write(const std::string& value) const { return value; }
};

// Text written with invalid UTF-8 replaced by U+FFFD, so that writing the record can never fail.
struct LossyTextCodec : TextCodec {
    [[nodiscard]] OrderedJson write(const std::string& value) const { return text::utf8_lossy(value); }
};

// A string, or null for nothing.
struct OptionalTextCodec {
    [[nodiscard]] Status read(Reader& reader, std::optional<std::string>& target) const {
        return read_into(reader, target, read_optional_string);
    }
    [[nodiscard]] OrderedJson write(const std::optional<std::string>& value) const {
        return value ? OrderedJson(*value) : OrderedJson(nullptr);
    }
};

struct BoolCodec {
    [[nodiscard]] Status read(Reader& reader, bool& target) const {
        return read_into(reader, target, json::read_bool);
    }
    [[nodiscard]] OrderedJson write(bool value) const { return value; }
};

struct U8Codec {
    [[nodiscard]] Status read(Reader& reader, std::uint8_t& target) const {
        return read_into(reader, target, read_u8);
    }
    [[nodiscard]] OrderedJson write(std::uint8_t value) const { return value; }
};

struct U64Codec {
    [[nodiscard]] Status read(Reader& reader, std::uint64_t& target) const {
        return read_into(reader, target, read_u64);
    }
    [[nodiscard]] OrderedJson write(std::uint64_t value) const { return value; }
};

// Written only: the shortest round-trip form with a fraction part ("0.0", "0.5549999999999999");
// infinities and NaN have no JSON number and become null.
struct FiniteNumberCodec {
    [[nodiscard]] OrderedJson write(double value) const {
        return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
    }
};

// An array whose every element goes through `element`; what is read replaces the whole value.
template <typename Element> struct ArrayCodec {
    Element element;

    template <typename T> [[nodiscard]] Status read(Reader& reader, std::vector<T>& target) const {
        std::vector<T> values;
        auto read = read_array(reader, "a sequence", [&](Reader& r) -> Status {
            T value{};
            if (auto element_read = element.read(r, value); !element_read)
                return element_read;
            values.push_back(std::move(value));
            return {};
        });
        if (read)
            target = std::move(values);
        return read;
    }
    template <typename T> [[nodiscard]] OrderedJson write(const std::vector<T>& values) const {
        OrderedJson out = OrderedJson::array();
        for (const auto& value : values)
            out.push_back(element.write(value));
        return out;
    }
};

template <typename Element> ArrayCodec(Element) -> ArrayCodec<Element>;

// An object of free keys whose every value goes through `value`, written in the map's key order;
// a key given twice keeps the later value, and what is read replaces the whole value.
template <typename Value> struct MapCodec {
    Value value;

    template <typename T> [[nodiscard]] Status read(Reader& reader, std::map<std::string, T>& target) const {
        std::map<std::string, T> values;
        auto read = read_map(reader, "a map", [&](std::string key, Reader& r) -> Status {
            T element{};
            if (auto element_read = value.read(r, element); !element_read)
                return element_read;
            values.insert_or_assign(std::move(key), std::move(element));
            return {};
        });
        if (read)
            target = std::move(values);
        return read;
    }
    template <typename T> [[nodiscard]] OrderedJson write(const std::map<std::string, T>& values) const {
        OrderedJson out = OrderedJson::object();
        for (const auto& [key, element] : values)
            out[key] = value.write(element);
        return out;
    }
};

template <typename Value> MapCodec(Value) -> MapCodec<Value>;

// The codec a member of this type gets when its field names none.
template <typename T> struct DefaultCodec;
template <> struct DefaultCodec<std::string> { using type = TextCodec; };
template <> struct DefaultCodec<std::optional<std::string>> { using type = OptionalTextCodec; };
template <> struct DefaultCodec<bool> { using type = BoolCodec; };
template <> struct DefaultCodec<std::uint8_t> { using type = U8Codec; };
template <> struct DefaultCodec<std::uint64_t> { using type = U64Codec; };
template <> struct DefaultCodec<double> { using type = FiniteNumberCodec; };
template <> struct DefaultCodec<std::vector<std::string>> { using type = ArrayCodec<TextCodec>; };

// One row of a table: the key, the member it fills and the codec of its value.
template <typename Record, typename Member, typename Codec> struct TableField {
    using record_type = Record;

    std::string_view key;
    Member Record::*member;
    Codec codec;
};

template <typename Record, typename Member>
[[nodiscard]] constexpr auto field(std::string_view key, Member Record::*member) {
    return TableField<Record, Member, typename DefaultCodec<Member>::type>{key, member, {}};
}

template <typename Record, typename Member, typename Codec>
[[nodiscard]] constexpr auto field(std::string_view key, Member Record::*member, Codec codec) {
    return TableField<Record, Member, Codec>{key, member, codec};
}

// A missing key fails, or keeps the value the record held before reading (its default).
enum class MissingKeys { Refuse, KeepDefault };

struct RecordRules {
    UnknownKeys unknown = UnknownKeys::Skip;
    MissingKeys missing = MissingKeys::Refuse;
};

namespace detail {
// Called only when a row list names a key twice; being no constant expression, it stops the build
// of any table defined constexpr.
inline void duplicate_key_in_table() {
}
} // namespace detail

// The rows in record order: the key order of the writer and the element order of the array form.
template <typename... Rows> struct Fields {
    static_assert(sizeof...(Rows) > 0, "a record has at least one field");
    using record_type = typename std::tuple_element_t<0, std::tuple<Rows...>>::record_type;
    static_assert((std::is_same_v<typename Rows::record_type, record_type> && ...),
                  "every row fills one record");

    std::tuple<Rows...> rows;

    constexpr Fields(Rows... given) : rows(given...) {
        const std::array<std::string_view, sizeof...(Rows)> keys = {given.key...};
        for (size_t i = 0; i < keys.size(); ++i)
            for (size_t j = i + 1; j < keys.size(); ++j)
                if (keys[i] == keys[j])
                    detail::duplicate_key_in_table();
    }
};

template <typename FieldList> struct RecordTable {
    using record_type = typename FieldList::record_type;

    // As mismatch messages name the record ("expected struct {name} with 5 elements").
    std::string_view name;
    FieldList fields;
    RecordRules rules = {};
};

template <typename FieldList> RecordTable(std::string_view, FieldList) -> RecordTable<FieldList>;
template <typename FieldList> RecordTable(std::string_view, FieldList, RecordRules) -> RecordTable<FieldList>;

// Reads one record, object or array form, into `record` by the table's rules.
template <typename FieldList>
[[nodiscard]] Status read_record(Reader& reader, const RecordTable<FieldList>& table,
                                 typename FieldList::record_type& record) {
    auto reading = [&](const auto& row) {
        std::function<void()> keep_default;
        if (table.rules.missing == MissingKeys::KeepDefault)
            keep_default = [] {};
        return Field{row.key, [&row, &record](Reader& r) { return row.codec.read(r, record.*row.member); },
                     std::move(keep_default)};
    };
    const auto fields =
        std::apply([&](const auto&... rows) { return std::array<Field, sizeof...(rows)>{reading(rows)...}; },
                   table.fields.rows);
    return read_record(reader, table.name, fields, table.rules.unknown);
}

// Reads a whole document holding one record, with only whitespace around it, starting from `record`.
template <typename FieldList, typename Record = typename FieldList::record_type>
[[nodiscard]] Result<Record> read_record_document(std::string_view document,
                                                  const RecordTable<FieldList>& table, Record record = {},
                                                  Positions positions = Positions::Named) {
    Reader reader(document, positions);
    if (auto read = read_record(reader, table, record); !read)
        return failure(read.error());
    if (auto finished = reader.finish(); !finished)
        return failure(finished.error());
    return record;
}

// The record as a JSON object with its keys in table order.
template <typename FieldList>
[[nodiscard]] OrderedJson write_record(const RecordTable<FieldList>& table,
                                       const typename FieldList::record_type& record) {
    OrderedJson out = OrderedJson::object();
    std::apply(
        [&](const auto&... rows) {
            ((out[std::string(rows.key)] = rows.codec.write(record.*rows.member)), ...);
        },
        table.fields.rows);
    return out;
}

// A nested record read and written through its own table, which must outlive the codec.
template <typename Table> struct RecordCodec {
    const Table* table;

    template <typename Record> [[nodiscard]] Status read(Reader& reader, Record& target) const {
        return read_record(reader, *table, target);
    }
    template <typename Record> [[nodiscard]] OrderedJson write(const Record& value) const {
        return write_record(*table, value);
    }
};

template <typename Table> [[nodiscard]] constexpr RecordCodec<Table> record_codec(const Table& table) {
    return {&table};
}

} // namespace tavlo::json
