// Failed-answer texts, request bodies and the two answer records of the service client.
#include <gtest/gtest.h>

#include "api/download_authorisation.hpp"
#include "api/error_envelope.hpp"
#include "api/service_request.hpp"

namespace tavlo::api {
namespace {

// Literal inputs and exact expected texts pin down how a failed answer becomes a message, how a
// request body is written, and how the two JSON records are read. The readers give either a record
// or an error text, and decode_answer takes such a reader as its argument, so the last test covers
// the wrapper around what the earlier ones test directly. The tests share only the two constants
// below and can run in any order.
const std::string service_error(service_error_text);
const std::string rate_limited(rate_limited_text);

struct ErrorCase {
    long status;
    std::string body;
    std::string expected;
};

TEST(MapServiceError, GivesTheEnvelopeTextOrTheFixedTexts) {
    // Status 429 gives the rate-limit text even when the body holds a readable envelope; in the
    // other rows the body decides. Records may also be arrays in field order: in
    // [{"message":"m","code":"c"}] the first element is the error, giving "c: m". Missing,
    // repeated or mistyped fields give the fixed text, and so does anything but JSON whitespace
    // after the document: CR LF passes, a vertical tab does not.
    const ErrorCase cases[] = {
        {429, R"({"error":{"code":"x","message":"y"}})", rate_limited},
        {429, "not even JSON", rate_limited},
        {500, R"({"error":{"code":"x","message":"y"}})", "x: y"},
        {500, R"({"error":{"code":"x","message":"y","detail":1},"requestId":"r"})", "x: y"},
        {403,
         R"( {"error":["quota_EXCEEDED","  spaced  "]} )"
         "\r\n",
         "quota_EXCEEDED:   spaced  "},
        {400, R"([{"message":"m","code":"c"}])", "c: m"},
        {404, "", service_error},
        {503, "<html><body>Service Unavailable</body></html>", service_error},
        {500, R"({"error":{"code":"x"}})", service_error},
        {500, R"({"error":{"code":"x","message":"y","code":"z"}})", service_error},
        {500, R"({"error":{"code":"x","message":"y"},"error":{"code":"a","message":"b"}})", service_error},
        {500, R"({"error":{"code":"x","message":"y"}} {})", service_error},
        {500, R"({"error":{"code":"x","message":7}})", service_error},
        {500,
         R"({"error":{"code":"x","message":"y"}})"
         "\x0b",
         service_error},
        {302, "", service_error},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_service_error(c.status, c.body), c.expected) << c.status << " " << c.body;
    }
}

TEST(RequestBody, IsCompactSortedAndCarriesSchemaOne) {
    json::OrderedJson ordered;
    ordered["product"] = "velsa.talvek";
    ordered["platform"] = "windows-x64";
    ordered["deviceId"] = "3f1c";
    // Sorting has to reach nested objects too, and it goes by byte value, so "Z" (0x5A) comes
    // before "z" (0x7A).
    ordered["nested"] = json::OrderedJson{{"b", 1}, {"a", {{"z", true}, {"Z", false}}}};
    EXPECT_EQ(request_body_text(ordered).value(),
              R"({"deviceId":"3f1c","nested":{"a":{"Z":false,"z":true},"b":1},"platform":"windows-x64",)"
              R"("product":"velsa.talvek","schema":1})");

    // A schema the caller got wrong is replaced; keys beyond ASCII sort by their UTF-8 bytes.
    nlohmann::json body{{"schema", "1"}, {"\xc3\xa9", 1}, {"z", 2}};
    // The two bytes of the last key start with 0xC3, above "z" at 0x7A, so it sorts last and is
    // written unescaped.
    EXPECT_EQ(request_body_text(body).value(), "{\"schema\":1,\"z\":2,\"\xc3\xa9\":1}");

    // An array has no place for the schema key, and 0xFF never occurs in UTF-8. Both must come
    // back as a failed result, not as an exception.
    EXPECT_FALSE(request_body_text(nlohmann::json::array()).has_value());
    EXPECT_FALSE(request_body_text(nlohmann::json{{"deviceId", "\xff"}}).has_value());
}

TEST(ErrorEnvelopeReader, NamesWhatIsWrong) {
    auto missing = read_error_envelope(R"({"error":{"code":"x"}})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("missing field `message`"), std::string::npos) << missing.error();
    auto duplicate = read_error_envelope(R"({"error":{"code":"x","code":"y","message":"m"}})");
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_NE(duplicate.error().find("duplicate field `code`"), std::string::npos) << duplicate.error();
}

TEST(DownloadAuthorisationReader, TakesBothFormsAndSkipsUnknownKeys) {
    auto object =
        read_download_authorisation(R"({"expiresIn":300,"downloadPath":" /downloads/a ","token":""})");
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ(object->token, "");
    EXPECT_EQ(object->download_path, " /downloads/a ");

    // The array form is positional, token first and then path, whatever order the object form
    // uses.
    auto array = read_download_authorisation("[\"t\",\"/downloads/b\"]\n");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->token, "t");
    EXPECT_EQ(array->download_path, "/downloads/b");

    for (const char* bad : {R"({"token":"t"})", R"({"token":"t","downloadPath":"/d","token":"u"})",
                            R"(["t"])", R"({"token":1,"downloadPath":"/d"})", ""}) {
        EXPECT_FALSE(read_download_authorisation(bad).has_value()) << bad;
    }
}

TEST(DecodeAnswer, WrapsTheReaderTextAndPassesRequestFailuresOn) {
    auto invalid = decode_answer(Result<std::string>(R"({"token":"t"})"), read_download_authorisation);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().starts_with("Velsa Audio returned an invalid response: ")) << invalid.error();

    // A request that already failed keeps its own text: exact equality shows that no "invalid
    // response" prefix is added.
    auto passed = decode_answer(Result<std::string>(failure(rate_limited)), read_download_authorisation);
    ASSERT_FALSE(passed.has_value());
    EXPECT_EQ(passed.error(), rate_limited);
}

} // namespace
} // namespace tavlo::api
