// Tests of record decoding: key order, duplicates, unknown and missing keys, the array form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.hpp"

using namespace tavlo::json;

namespace {

struct Pair {
    std::uint8_t schema = 0;
    std::string name;
};

tavlo::Status read_pair(std::string_view text, Pair& pair, UnknownKeys unknown = UnknownKeys::Skip,
                        bool name_has_default = false) {
    std::vector<Field> fields = {
        {"schema",
         [&](Reader& r) -> tavlo::Status {
             auto v = read_u8(r);
             if (!v)
                 return tavlo::failure(v.error());
             pair.schema = *v;
             return {};
         }},
        {"name",
         [&](Reader& r) -> tavlo::Status {
             auto v = read_string(r);
             if (!v)
                 return tavlo::failure(v.error());
             pair.name = *v;
             return {};
         }},
    };
    if (name_has_default)
        fields[1].fill_default = [&] { pair.name = "default"; };
    return read_record_document(text, "Pair", fields, unknown);
}

} // namespace

TEST(JsonRecord, ReadsObjectAndArrayForms) {
    Pair pair;
    ASSERT_TRUE(read_pair(R"( {"name":"x","extra":{"deep":[1,{"a":null}]},"schema":1} )", pair));
    EXPECT_EQ(pair.schema, 1);
    EXPECT_EQ(pair.name, "x");
    Pair from_array;
    ASSERT_TRUE(read_pair(R"([2,"y"])", from_array));
    EXPECT_EQ(from_array.schema, 2);
    EXPECT_EQ(from_array.name, "y");
    Pair defaulted;
    ASSERT_TRUE(read_pair(R"([2])", defaulted, UnknownKeys::Skip, true));
    EXPECT_EQ(defaulted.name, "default");
}

TEST(JsonRecord, RefusesWithTheRecordTexts) {
    struct Case {
        std::string text;
        std::string message;
        UnknownKeys unknown = UnknownKeys::Skip;
    };
    const Case cases[] = {
        {R"({"schema":1,"schema":1,"name":"x"})", "duplicate field `schema` at line 1 column 21"},
        {R"({"schema":1})", "missing field `name` at line 1 column 12"},
        {R"({"schema":1.0,"name":"x"})",
         "invalid type: floating point `1.0`, expected u8 at line 1 column 13"},
        {R"({"schema":256,"name":"x"})", "invalid value: integer `256`, expected u8 at line 1 column 13"},
        {R"({"schema":-1,"name":"x"})", "invalid value: integer `-1`, expected u8 at line 1 column 12"},
        {R"({"schema":1,"name":null})", "invalid type: null, expected a string at line 1 column 23"},
        {R"({"schema":1,"name":"a\"b"})", ""},
        {R"({"schema":1,"name":true})",
         "invalid type: boolean `true`, expected a string at line 1 column 23"},
        {R"({"schema":1,"name":"x","more":1})",
         "unknown field `more`, expected one of `schema`, `name` at line 1 column 30", UnknownKeys::Refuse},
        {R"([1])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 3"},
        {R"([1,"x",3])", "invalid length 3, expected fewer elements in array at line 1 column 9"},
        {R"("text")", "invalid type: string \"text\", expected struct Pair at line 1 column 6"},
        {R"({"schema":1,"name":"x"} x)", "trailing characters at line 1 column 25"},
    };
    for (const auto& c : cases) {
        Pair pair;
        auto read = read_pair(c.text, pair, c.unknown);
        if (c.message.empty()) {
            EXPECT_TRUE(read) << c.text;
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.message) << c.text;
    }
}
