// Tests of the Personal Transfer credential file: path, bounded reading, the keep rule, sorted writing.
#include <gtest/gtest.h>

#include <string>

#include "credentials/transfer_credential.hpp"
#include "unit/credentials/data_root_fixture.hpp"
#include "json/exact_value.hpp"

using namespace tavlo::credentials;

namespace {

// Checks the Personal Transfer credential, which is kept as whatever JSON value the service
// answered and not as a record with fixed fields. It is read from a file of limited size, judged
// by the product and device it names, and written back compactly with sorted keys. Numbers must
// survive as text, so the tests go through the exact JSON value, which this helper parses from a
// literal.
tavlo::json::ExactValue parsed(std::string_view text) {
    auto value = tavlo::json::parse_exact_value(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(tavlo::json::ExactValue());
}

} // namespace

using TransferCredentialFile = CredentialDataRoot;

TEST_F(TransferCredentialFile, PathBesideTheArchiveBackupFile) {
    auto path = transfer_credential_path("velsa.talvek");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, credentials_dir() / "velsa.talvek.transfer.json");
    // The identifier is judged by the same message as for the Archive Backup file.
    EXPECT_EQ(transfer_credential_path("Velsa").error(), "The product identifier is invalid.");
    ::unsetenv("LOCALAPPDATA");
    EXPECT_EQ(transfer_credential_path("velsa.talvek").error(),
              "The local application data directory is unavailable.");
}

TEST_F(TransferCredentialFile, ReadsOneDocumentOfAtMost2048Bytes) {
    std::string document = R"({"token":")";
    // The opening takes 10 bytes and the closing quote and brace take 2, so 2036 letters fill the
    // document up to exactly 2048.
    document.append(2048 - document.size() - 2, 'x');
    document += "\"}";
    ASSERT_EQ(document.size(), 2048u);
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
    };
    // Any single JSON value can be read, even null, and whether it is usable is decided later. The
    // form feed is refused because JSON knows only blank, tab, line feed and carriage return as
    // whitespace.
    const Case cases[] = {
        {"exactly 2048 bytes", document, true},
        {"2049 bytes", document + " ", false},
        {"a megabyte", std::string(1 << 20, ' ') + "1", false},
        {"whitespace around", " \t\r\n[1] \n", true},
        {"scalar", "null", true},
        {"not JSON", "{token}", false},
        {"two values", "{} {}", false},
        {"other whitespace", "\f{}", false},
        {"empty", "", false},
    };
    auto path = credentials_dir() / "velsa.talvek.transfer.json";
    for (const auto& [what, bytes, readable] : cases) {
        write(path, bytes);
        // The test asks whether there is a value and not what it is, so a file that holds null
        // still counts as readable.
        EXPECT_EQ(read_transfer_credential_file(path).has_value(), readable) << what;
    }
    // A missing file, a folder and bad content all give the same empty result; the reader reports
    // no reason.
    EXPECT_EQ(read_transfer_credential_file(path.parent_path() / "absent.json"), std::nullopt);
    EXPECT_EQ(read_transfer_credential_file(path.parent_path()), std::nullopt) << "a folder";
}

TEST_F(TransferCredentialFile, WritesCompactlyWithKeysSortedAtEveryDepth) {
    auto path = credentials_dir() / "velsa.talvek.transfer.json";
    struct Case {
        const char* answer;
        const char* stored;
    };
    // Of two equal keys the last one wins. Keys are sorted by their bytes: Z (0x5A) comes before z
    // (0x7A), and é follows because its UTF-8 form begins with 0xC3. Arrays keep their order, and
    // only the objects inside them are sorted.
    const Case cases[] = {
        {R"({"b":1,"a":{"d":2,"c":3}})", R"({"a":{"c":3,"d":2},"b":1})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"([{"z":true,"y":[{"b":null,"a":1.5}]}])", R"([{"y":[{"a":1.5,"b":null}],"z":true}])"},
        {R"({"é":1,"z":2,"Z":3})", R"({"Z":3,"z":2,"é":1})"},
        {"null", "null"},
        {" -12 ", "-12"},
        // Numbers stay as the service wrote them, beyond 64 bits and beyond double range too.
        {R"({"n":123456789012345678901234567890,"f":1e400,"g":1.10,"h":-0,"i":1E+2})",
         R"({"f":1e400,"g":1.10,"h":-0,"i":1E+2,"n":123456789012345678901234567890})"},
        {"[18446744073709551616,-9223372036854775809]", "[18446744073709551616,-9223372036854775809]"},
    };
    for (const auto& [answer, stored] : cases) {
        // All cases write to the same path, so from the second one on this also shows that an
        // existing file is replaced whole, without remains of a longer one.
        ASSERT_TRUE(write_json_value_file(path, parsed(answer))) << answer;
        EXPECT_EQ(read(path), stored) << answer;
    }
    // No size limit on writing: a long answer is kept whole even though a later read refuses it.
    auto long_answer = parsed(R"({"token":")" + std::string(4096, 'x') + "\"}");
    ASSERT_TRUE(write_json_value_file(path, long_answer));
    // The 12 bytes besides the letters are the 10 before the token's text and the 2 after it.
    EXPECT_EQ(read(path).size(), 4096u + 12);
    EXPECT_EQ(read_transfer_credential_file(path), std::nullopt);
}

TEST(TransferCredentialCurrency, RenewsOnlyWhatIsNoObjectOrNamesAnotherProductOrDevice) {
    const char* device = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
    struct Case {
        const char* document;
        bool current;
    };
    // A key that is absent is no reason to renew, but one that is present must be exactly the
    // expected string: null, an array or other capitals count as a different product or device. A
    // value that is no object is never current, even when it contains the right texts.
    const Case cases[] = {
        {R"({"schema":1,"product":"velsa.talvek","deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"})", true},
        {R"({"deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f","product":"velsa.talvek","schema":1,"token":"t",
             "more":{"nested":[1]}})",
         true},
        // The service's own keys are not judged, nor are the request keys it leaves out.
        {R"({"schema":2,"product":"velsa.talvek","deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"})", true},
        {R"({"product":"velsa.talvek"})", true},
        {R"({"token":"t","expires":1e400})", true},
        {"{}", true},
        {R"({"schema":1,"product":"velsa.talvek","deviceId":"00000000-0000-4000-8000-000000000000"})", false},
        {R"({"schema":1,"product":"velsa.virdona","deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"})",
         false},
        {R"({"schema":1,"product":"VELSA.TALVEK","deviceId":"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"})", false},
        {R"({"deviceId":"6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"})", false},
        {R"({"schema":1,"product":"velsa.talvek","deviceId":null})", false},
        {R"({"product":["velsa.talvek"]})", false},
        {R"([1,"velsa.talvek","6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"])", false},
        {"null", false},
        {"1", false},
        {R"("velsa.talvek")", false},
    };
    for (const auto& [document, current] : cases)
        EXPECT_EQ(is_transfer_credential_current(parsed(document), "velsa.talvek", device), current)
            << document;
}
