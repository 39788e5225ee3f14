// Tests of the strict JSON reader and free-form values.
#include <gtest/gtest.h>

#include <string>

#include "json/value.hpp"

using tavlo::json::parse_value;

TEST(JsonReader, RefusesMalformedDocumentsWithPositions) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"01", "invalid number at line 1 column 1"},
        {"1.", "invalid number at line 1 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"1e999", "number out of range at line 1 column 5"},
    };
    for (const auto& c : cases) {
        auto value = parse_value(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error(), c.message) << c.text;
    }
}

TEST(JsonReader, ClassifiesNumbersExactly) {
    EXPECT_TRUE(parse_value("1")->is_number_integer());
    EXPECT_TRUE(parse_value("-5")->is_number_integer());
    EXPECT_TRUE(parse_value("1.0")->is_number_float());
    EXPECT_TRUE(parse_value("1e0")->is_number_float());
    EXPECT_TRUE(parse_value("-0")->is_number_float());
    EXPECT_TRUE(parse_value("18446744073709551615")->is_number_unsigned());
    EXPECT_TRUE(parse_value("18446744073709551616")->is_number_float());
}

TEST(JsonReader, ReadsStringsAndKeepsLastDuplicateInFreeFormValues) {
    auto value = parse_value(R"({"b":"\u00e9\ud83c\udfb5\/","a":1,"a":2})");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ((*value)["b"].get<std::string>(), "\xC3\xA9\xF0\x9F\x8E\xB5/");
    EXPECT_EQ((*value)["a"].get<int>(), 2);
}

TEST(JsonReader, LimitsNestingTo128Levels) {
    std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_value(ok));
    std::string deep = std::string(129, '[') + std::string(129, ']');
    auto refused = parse_value(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "recursion limit exceeded at line 1 column 128");
    // Ten thousand brackets never reach the stack.
    EXPECT_FALSE(parse_value(std::string(10000, '[')));
    EXPECT_FALSE(parse_value(std::string(10000, '{')));
}

TEST(JsonReader, SkippedValuesAreCheckedButTheirStringsNotDecoded) {
    tavlo::json::Reader reader(R"({"extra":["\ud800",{"k":"\udc00"}],"bad":"\q"})");
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(*reader.next_key(), "extra");
    EXPECT_TRUE(reader.skip_value());
    ASSERT_EQ(*reader.next_key(), "bad");
    auto refused = reader.skip_value();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid escape at line 1 column 44");
}

TEST(JsonReader, SkippedStringsAndKeysNeedNotBeUtf8ButKeptOnesMust) {
    tavlo::json::Reader reader("{\"extra\":{\"\xFF\\ud800\":[\"\xC3\x28\"]},\"kept\":\"\xFF\"}");
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(*reader.next_key(), "extra");
    EXPECT_TRUE(reader.skip_value());
    ASSERT_EQ(*reader.next_key(), "kept");
    auto refused = reader.read_string();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid unicode code point at line 1 column 37");
    // A control character still breaks a skipped string's syntax.
    tavlo::json::Reader broken("[\"\x01\"]");
    EXPECT_FALSE(broken.skip_value());
}
