// Tests of the Archive Backup credential: strict reading, validation, its path and its file.
#include <gtest/gtest.h>

#include <string>

#include "credentials/archive_credential.hpp"
#include "unit/credentials/data_root_fixture.hpp"

using namespace tavlo::credentials;

namespace {

// Follows the Archive Backup credential from text to record to file. Reading checks the shape and
// the types of the five fields, validation checks their content against a product, and storing
// validates before it writes. A stored file counts as valid when it passes the size limit, the
// reading and the validation together. The file tests work in the fixture's data root, and this
// helper gives them a fresh valid record to store or to spoil.
ArchiveCredential valid_credential() {
    auto credential = read_archive_credential(valid_archive_json);
    EXPECT_TRUE(credential.has_value());
    return credential.value_or(ArchiveCredential{});
}

// The sixteen lower-case digits four times over make the 64 that the owner after its prefix and
// the key must each have.
const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

} // namespace

TEST(ArchiveCredentialReading, AcceptsObjectInAnyOrderAndArrayForm) {
    // The members stand in the order schema, product, owner, key generation, key. The array form
    // below relies on the same order, since it has no names to go by.
    ArchiveCredential expected{1, "velsa.talvek", "owner_" + hex64, "velsa-archive-backup-2026-01", hex64};
    // The first document reverses the keys and has whitespace on both sides; neither may change
    // the record that is read.
    const std::string documents[] = {
        R"( {"key":")" + hex64 + R"(","keyId":"velsa-archive-backup-2026-01","ownerId":"owner_)" + hex64 +
            R"(","product":"velsa.talvek","schema":1} )" + "\r\n\t",
        R"([1,"velsa.talvek","owner_)" + hex64 + R"(","velsa-archive-backup-2026-01",")" + hex64 + R"("])",
    };
    for (const auto& document : documents) {
        auto credential = read_archive_credential(document);
        ASSERT_TRUE(credential) << document << ": " << credential.error();
        EXPECT_EQ(*credential, expected);
    }
}

TEST(ArchiveCredentialReading, RefusesEverythingButTheFiveTypedKeys) {
    // The four fields after the schema, without a closing brace, so that each case can put its own
    // schema in front and add further keys behind.
    const std::string tail = R"("product":"p","ownerId":"o","keyId":"k","key":"x")";
    struct Case {
        std::string document;
        std::string message;
    };
    const Case cases[] = {
        {R"({"schema":1,"product":"p","ownerId":"o","keyId":"k"})", "missing field `key`"},
        {R"({"schema":1,)" + tail + R"(,"extra":0})", "unknown field `extra`"},
        {R"({"schema":1,"schema":1,)" + tail + "}", "duplicate field `schema`"},
        {R"({"schema":256,)" + tail + "}", "invalid value: integer `256`, expected u8"},
        {R"({"schema":"1",)" + tail + "}", "invalid type: string \"1\", expected u8"},
        {R"({"schema":1.0,)" + tail + "}", "invalid type: floating point `1.0`"},
        {R"({"schema":1,"product":null,"ownerId":"o","keyId":"k","key":"x"})", "invalid type: null"},
        {R"([1,"p","o","k"])", "invalid length 4"},
        {R"([1,"p","o","k","x","y"])", "invalid length 6"},
        {R"("velsa")", "expected struct ArchiveCredential"},
        {R"({"schema":1,)" + tail + "} {}", "trailing characters"},
        {"", ""},
    };
    for (const auto& [document, message] : cases) {
        auto credential = read_archive_credential(document);
        ASSERT_FALSE(credential) << document;
        // The expected text may stand anywhere in the message, so details before or after it, such
        // as a position, are left open.
        EXPECT_NE(credential.error().find(message), std::string::npos)
            << document << ": " << credential.error();
    }
}

TEST(ArchiveCredentialValidation, EveryRuleOfTheRecord) {
    EXPECT_TRUE(validate_archive_credential(valid_credential(), "velsa.talvek"));
    std::string upper_hex = hex64;
    // Position 10 holds 'a', so the value of the digit stays the same and only its case differs.
    // The refusal therefore comes from the case rule and not from the length or the alphabet.
    upper_hex[10] = 'A';
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, which is why upper_hex is
        // handed in as an argument.
        void (*change)(ArchiveCredential&, const std::string&);
    };
    // Each case breaks one rule and leaves the others intact. The owner without prefix, for
    // example, gets six more digits in place of the six characters of "owner_", so its length of
    // 70 is still right and only the prefix is wrong.
    const Case cases[] = {
        {"schema 0", [](ArchiveCredential& c, const std::string&) { c.schema = 0; }},
        {"schema 2", [](ArchiveCredential& c, const std::string&) { c.schema = 2; }},
        {"another product", [](ArchiveCredential& c, const std::string&) { c.product = "velsa.virdona"; }},
        {"product in other case",
         [](ArchiveCredential& c, const std::string&) { c.product = "Velsa.talvek"; }},
        {"owner without prefix",
         [](ArchiveCredential& c, const std::string&) { c.owner_id = hex64 + "abcdef"; }},
        {"owner one digit short", [](ArchiveCredential& c, const std::string&) { c.owner_id.pop_back(); }},
        {"owner one digit long", [](ArchiveCredential& c, const std::string&) { c.owner_id += "0"; }},
        {"owner upper-case digit",
         [](ArchiveCredential& c, const std::string& u) { c.owner_id = "owner_" + u; }},
        {"owner prefix in capitals", [](ArchiveCredential& c, const std::string&) { c.owner_id[0] = 'O'; }},
        {"key generation differs in one character",
         [](ArchiveCredential& c, const std::string&) { c.key_id = "velsa-archive-backup-2026-02"; }},
        {"key upper-case digit", [](ArchiveCredential& c, const std::string& u) { c.key = u; }},
        {"key not hexadecimal", [](ArchiveCredential& c, const std::string&) { c.key[0] = 'g'; }},
        {"key one digit long", [](ArchiveCredential& c, const std::string&) { c.key += "0"; }},
        {"key empty", [](ArchiveCredential& c, const std::string&) { c.key.clear(); }},
    };
    for (const auto& [what, change] : cases) {
        // A new copy for every case keeps one change from hiding behind an earlier one.
        ArchiveCredential credential = valid_credential();
        change(credential, upper_hex);
        auto valid = validate_archive_credential(credential, "velsa.talvek");
        ASSERT_FALSE(valid) << what;
        // Every broken rule gives the same message, so the name of the case is the only hint to
        // which rule let a value through.
        EXPECT_EQ(valid.error(), "Velsa Audio returned an invalid Archive Backup credential.") << what;
    }
}

using ArchiveCredentialFile = CredentialDataRoot;

TEST_F(ArchiveCredentialFile, PathLiesBesideTheApplicationFolderAndCreatesNothing) {
    auto path = archive_credential_path("velsa.talvek");
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, credentials_dir() / "velsa.talvek.json");
    // Asking for the path must not create folders, not even the data root.
    EXPECT_FALSE(std::filesystem::exists(data_root()));
    // The identifier becomes part of a file name. Capitals, slashes, spaces and underscores are
    // refused, and so is a run of letters that is too long.
    for (const char* id : {"", "Velsa.talvek", "velsa/talvek", "velsa talvek", "velsa_talvek",
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        auto refused = archive_credential_path(id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error(), "The product identifier is invalid.");
    }
    // 64 characters is the longest identifier that is accepted.
    EXPECT_TRUE(archive_credential_path(std::string(64, 'a')));
    ::unsetenv("LOCALAPPDATA");
    // The variable is looked up on each call: the same identifier gave a path a moment ago and
    // gives an error now.
    auto no_root = archive_credential_path("velsa.talvek");
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error(), "The local application data directory is unavailable.");
    // The yes-or-no question has no room for an error, so a missing data root simply means that
    // there is no valid credential.
    EXPECT_FALSE(has_valid_archive_credential("velsa.talvek"));
    EXPECT_EQ(store_archive_credential("velsa.talvek", valid_credential()).error(),
              "The local application data directory is unavailable.");
}

TEST_F(ArchiveCredentialFile, StoresTheCompactRecordAndReadsItBack) {
    EXPECT_FALSE(has_valid_archive_credential("velsa.talvek"));
    ASSERT_TRUE(store_archive_credential("velsa.talvek", valid_credential()));
    // The comparison is byte for byte. It fixes the order of the keys and the lack of whitespace,
    // not just the values.
    EXPECT_EQ(read(credentials_dir() / "velsa.talvek.json"), valid_archive_json);
    EXPECT_TRUE(has_valid_archive_credential("velsa.talvek"));
    // A credential is valid only for the product it names.
    write(credentials_dir() / "velsa.virdona.json", valid_archive_json);
    // The record is well formed but names velsa.talvek, so a file copied under another product's
    // name does not count.
    EXPECT_FALSE(has_valid_archive_credential("velsa.virdona"));
}

TEST_F(ArchiveCredentialFile, JudgesStoredFiles) {
    std::string padded(valid_archive_json);
    // Trailing blanks are allowed in JSON, so this file tests the limit of 2048 bytes and nothing
    // else; one more blank makes it too long.
    padded.append(2048 - padded.size(), ' ');
    std::string upper(valid_archive_json);
    // The text ends with the last digit, a quote and a brace, so the third character from the end
    // is the last digit of the key.
    upper[upper.size() - 3] = 'A';
    std::string with_extra(valid_archive_json);
    // Inserting before the last character puts the extra key inside the object and keeps the
    // document well formed.
    with_extra.insert(with_extra.size() - 1, R"(,"note":"x")");
    const std::string array_form =
        R"([1,"velsa.talvek","owner_)" + hex64 + R"(","velsa-archive-backup-2026-01",")" + hex64 + R"("])";
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"exactly 2048 bytes", padded, true},
        {"2049 bytes", padded + " ", false},
        {"array form", array_form, true},
        {"one additional key", with_extra, false},
        {"one upper-case digit in the key", upper, false},
        {"damaged", std::string(valid_archive_json.substr(0, 40)), false},
        {"empty", "", false},
    };
    auto path = credentials_dir() / "velsa.talvek.json";
    for (const auto& [what, bytes, valid] : cases) {
        write(path, bytes);
        EXPECT_EQ(has_valid_archive_credential("velsa.talvek"), valid) << what;
    }
    // The file has to go first, because a folder cannot be created under a name that a file holds.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    EXPECT_FALSE(has_valid_archive_credential("velsa.talvek")) << "a folder in the file's place";
}

TEST_F(ArchiveCredentialFile, InvalidOrUnwritableCredentialLeavesTheEarlierFile) {
    auto path = credentials_dir() / "velsa.talvek.json";
    write(path, "earlier");
    ArchiveCredential other = valid_credential();
    other.product = "velsa.virdona";
    // The record is valid in itself except that it names another product than the one it is stored
    // for. It is refused before the file is touched.
    auto refused = store_archive_credential("velsa.talvek", other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Velsa Audio returned an invalid Archive Backup credential.");
    EXPECT_EQ(read(path), "earlier");

    // A plain file where the folder should be makes the write fail with the system's text.
    std::filesystem::remove_all(credentials_dir());
    // The folder's name now belongs to a plain file, so the folder cannot be created and the
    // failure comes from the file system, after validation has passed.
    write(credentials_dir(), "not a folder");
    auto unwritable = store_archive_credential("velsa.talvek", valid_credential());
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().starts_with("Could not create ")) << unwritable.error();
}
