// Tests of field tables: one table writes a record and reads it back, by the rules the table names.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record_table.hpp"

using namespace tavlo::json;

namespace {

struct Part {
    std::string label;
    std::uint64_t size = 0;

    bool operator==(const Part&) const = default;
};

struct Sample {
    std::uint8_t schema = 0;
    std::string name;
    std::optional<std::string> note;
    bool enabled = false;
    std::vector<std::string> tags;
    Part main;
    std::map<std::string, Part> parts;

    bool operator==(const Sample&) const = default;
};

constexpr RecordTable part_table{
    "Part",
    Fields{
        field("label", &Part::label),
        field("size", &Part::size),
    },
};

constexpr Fields sample_fields{
    field("schema", &Sample::schema),
    field("name", &Sample::name),
    field("note", &Sample::note),
    field("enabled", &Sample::enabled),
    field("tags", &Sample::tags),
    field("main", &Sample::main, record_codec(part_table)),
    field("parts", &Sample::parts, MapCodec{record_codec(part_table)}),
};

constexpr RecordTable sample_table{"Sample", sample_fields};
constexpr RecordTable strict_table{"Sample", sample_fields, RecordRules{.unknown = UnknownKeys::Refuse}};
constexpr RecordTable defaulted_table{"Sample", sample_fields,
                                      RecordRules{.missing = MissingKeys::KeepDefault}};

Sample full_sample() {
    return Sample{
        7, "n", "x", true, {"a", "b"}, {"m", 18446744073709551615ull}, {{"k", {"p", 2}}, {"j", {"q", 0}}}};
}

} // namespace

TEST(RecordTable, WritesInTableOrderAndReadsBothFormsBack) {
    const Sample sample = full_sample();
    const std::string text = write_record(sample_table, sample).dump();
    EXPECT_EQ(text, R"({"schema":7,"name":"n","note":"x","enabled":true,"tags":["a","b"],)"
                    R"("main":{"label":"m","size":18446744073709551615},)"
                    R"("parts":{"j":{"label":"q","size":0},"k":{"label":"p","size":2}}})");
    auto from_object = read_record_document(text, sample_table);
    ASSERT_TRUE(from_object) << from_object.error();
    EXPECT_EQ(*from_object, sample);

    auto from_array = read_record_document(R"([7,"n","x",true,["a","b"],["m",18446744073709551615],)"
                                           R"({"k":["p",2],"j":{"size":0,"label":"q"}}])",
                                           sample_table);
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(*from_array, sample);

    Sample empty;
    const std::string empty_text = write_record(sample_table, empty).dump();
    EXPECT_EQ(empty_text, R"({"schema":0,"name":"","note":null,"enabled":false,"tags":[],)"
                          R"("main":{"label":"","size":0},"parts":{}})");
    EXPECT_EQ(read_record_document(empty_text, sample_table).value_or(full_sample()), empty);
}

TEST(RecordTable, ReadsByTheRulesItNames) {
    const Sample start = full_sample();
    const std::string complete = write_record(sample_table, start).dump();
    const std::string unknown = complete.substr(0, complete.size() - 1) + R"(,"extra":1})";
    struct Case {
        std::string text;
        std::string skip_refuse; // the plain table: unknown keys skipped, missing keys refused
        std::string strict;      // unknown keys refused
        std::string defaulted;   // missing keys keep the starting value
    };
    const Case cases[] = {
        {unknown, "",
         "unknown field `extra`, expected one of `schema`, `name`, `note`, `enabled`, `tags`, "
         "`main`, `parts` at line 1 column ",
         ""},
        {R"({"schema":7})", "missing field `name` at line 1 column 12",
         "missing field `name` at line 1 column 12", ""},
        {R"({"schema":1,"schema":2})", "duplicate field `schema` at line 1 column 21",
         "duplicate field `schema` at line 1 column 21", "duplicate field `schema` at line 1 column 21"},
        {R"({"main":{"label":"m"}})", "missing field `size` at line 1 column 21",
         "missing field `size` at line 1 column 21", "missing field `size` at line 1 column 21"},
        {R"({"schema":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 13",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 13",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto outcome = [&](const auto& table) {
            auto read = read_record_document(c.text, table, start);
            return read ? std::string() : read.error();
        };
        EXPECT_EQ(outcome(sample_table), c.skip_refuse) << c.text;
        EXPECT_TRUE(outcome(strict_table).starts_with(c.strict)) << c.text << ": " << outcome(strict_table);
        EXPECT_EQ(outcome(defaulted_table), c.defaulted) << c.text;
    }
    // A missing key keeps what the record held before reading; a key given replaces it whole.
    auto kept =
        read_record_document(R"({"schema":9,"tags":["c"],"parts":{"i":["r",1]}})", defaulted_table, start);
    ASSERT_TRUE(kept) << kept.error();
    Sample expected = start;
    expected.schema = 9;
    expected.tags = {"c"};
    expected.parts = {{"i", {"r", 1}}};
    EXPECT_EQ(*kept, expected);
}
