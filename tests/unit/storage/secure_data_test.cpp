// Tests of the secure data texts and the decoding of stored values, on the in-memory store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/memory_secure_store.hpp"
#include "storage/secure_data.hpp"
#include "storage_test_support.hpp"

using namespace tavlo;
using namespace tavlo::storage;
using platform::MemorySecureStore;

namespace {

// Checks how secure values are decoded, saved, refused and removed, and which texts their failures
// carry. The fixture tests call the functions that take `stores` and seed or inspect the raw bytes
// through `store`, so stored bytes and decoded text can be compared separately. Some tests replace
// the opener to imitate a store that cannot be opened and then put the same in-memory store back
// with its contents intact. The last test, built with the development overrides, works on the
// file-based store directly, below the text rules.
constexpr std::string_view entry = "tavlo.device-id.v1";
const std::string encoding_text(secure_data_encoding_text);

// `stores` hands out the very object in `store`, so what a test puts there is what the functions
// under test read.
class SecureData : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    platform::SecureStoreChoice stores = platform::fixed_secure_store(store);
};

} // namespace

TEST_F(SecureData, DecodesUtf8AndUtf16LeValues) {
    using namespace std::string_literals;
    // The `stored` values with zero bytes use the s suffix, because a plain literal would end at
    // the first zero byte.
    struct Case {
        std::string stored;
        std::optional<std::string> text; // nothing: the encoding failure
    };
    // A leading byte-order mark is dropped and picks the encoding. Without one, bytes of even
    // length whose every second byte is zero are read as UTF-16LE, so "a\0b\0c\0" gives "abc". In
    // the surrogate case 3D D8 00 DE is the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. Control characters, empty text, odd lengths after a UTF-16 mark and unpaired
    // surrogates are all refused. Literals are split after "\xFE" where a following "a" would be
    // taken into the hex escape.
    const Case cases[] = {
        {"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", "0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b"},
        {"  blanks kept  ", "  blanks kept  "},
        {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"a\0b\0c\0"s, "abc"},
        {"\xFF\xFE"
         "a\0\xAC\x20\x3D\xD8\x00\xDE"s,
         "a\xE2\x82\xAC\xF0\x9F\x98\x80"}, // a, euro sign, U+1F600
        {"\xFF\xFE"
         "\xE9\0"s,
         "\xC3\xA9"},
        {"\xEF\xBB\xBF"
         "a\0b\0"s,
         "ab"},
        // A character beyond U+00FF needs the byte-order mark.
        {"a\0\xAC\x20"s, std::nullopt},
        {"id\n", std::nullopt},
        {"a\0\n\0"s, std::nullopt},
        {"\xC2\x85", std::nullopt}, // U+0085, a C1 control
        {"a\x7F", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
        {"\xFF\xFE", std::nullopt},
        {"\xFF\xFE"
         "a\0b"s,
         std::nullopt},
        {"\xFF\xFE\x3D\xD8"s, std::nullopt}, // unpaired high surrogate
        {"\xFF\xFE\x00\xDE"
         "a\0"s,
         std::nullopt}, // unpaired low surrogate
        {"\xFF\xFE"
         "\0\0"s,
         std::nullopt},
        {"ab\xFF\xFE", std::nullopt},   // even, but neither clean UTF-8 nor zero high bytes
        {"\xE9\xE9\xE9", std::nullopt}, // odd and not UTF-8
    };
    for (const auto& c : cases) {
        store->put(entry, c.stored);
        auto read = read_secure_data(stores, entry);
        if (c.text) {
            ASSERT_TRUE(read) << read.error();
            // A successful read may still find no entry; the placeholder turns that into a plain
            // mismatch with the expected text.
            EXPECT_EQ(read->value_or("<absent>"), *c.text);
        } else {
            ASSERT_FALSE(read) << "read as " << read->value_or("<absent>");
            EXPECT_EQ(read.error(), encoding_text);
            // A failed read leaves the stored bytes exactly as they were.
            EXPECT_EQ(store->peek(entry), c.stored);
        }
    }
    // Reading does not rewrite a value in another encoding, even when it decodes well.
    EXPECT_EQ(store->write_count(), 0u);
}

TEST_F(SecureData, SavesReplacesAndRemoves) {
    // A missing entry is a success without a value, which lets callers tell it apart from a store
    // that failed.
    EXPECT_EQ(read_secure_data(stores, entry).value(), std::nullopt);
    ASSERT_TRUE(save_secure_data(stores, entry, "first"));
    ASSERT_TRUE(save_secure_data(stores, entry, "gr\xC3\xBC\xC3\x9F"));
    // The text is stored as plain UTF-8 with no byte-order mark.
    EXPECT_EQ(store->peek(entry), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(read_secure_data(stores, entry).value(), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(read_secure_data(stores, "other.entry").value(), std::nullopt);

    ASSERT_TRUE(remove_secure_data(stores, entry));
    // Removing an entry that is already gone succeeds too, so callers need not check first.
    ASSERT_TRUE(remove_secure_data(stores, entry));
    EXPECT_EQ(read_secure_data(stores, entry).value(), std::nullopt);
}

TEST_F(SecureData, RefusesEmptyAndOverlongValuesKeepingTheStoredOne) {
    store->put(entry, "kept");
    // The empty value is refused before the store is even opened.
    stores.opener = []() -> Result<std::shared_ptr<platform::SecureStore>> {
        return failure("no session bus");
    };
    // Had the store been opened first, the error would speak of the session bus; this text proves
    // that the value is checked before.
    auto empty = save_secure_data(stores, entry, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Secure data cannot be empty.");
    stores = platform::fixed_secure_store(store);

    // The limit itself is allowed and one byte more is refused. The long value goes to another
    // entry, so "kept" stays in place for the last check.
    EXPECT_TRUE(save_secure_data(stores, "long.entry", std::string(max_secure_data_bytes, 'x')));
    auto overlong = save_secure_data(stores, entry, std::string(max_secure_data_bytes + 1, 'x'));
    ASSERT_FALSE(overlong);
    EXPECT_TRUE(overlong.error().starts_with("Could not save Velsa Tavlo secure data: ")) << overlong.error();
    EXPECT_EQ(store->peek(entry), "kept");
}

TEST_F(SecureData, ReportsStoreFailuresWithTheirTexts) {
    stores.opener = []() -> Result<std::shared_ptr<platform::SecureStore>> {
        return failure("no session bus");
    };
    const std::string unavailable = "Windows Credential Manager is unavailable: no session bus";
    // All four calls open the store first, so they share one text made of a fixed prefix and the
    // opener's own reason.
    EXPECT_EQ(open_secure_entry(stores, entry).error(), unavailable);
    EXPECT_EQ(read_secure_data(stores, entry).error(), unavailable);
    EXPECT_EQ(save_secure_data(stores, entry, "x").error(), unavailable);
    EXPECT_EQ(remove_secure_data(stores, entry).error(), unavailable);

    stores = platform::fixed_secure_store(store);
    store->put(entry, "kept");
    // Failures are set separately for each operation, so every call below must report its own
    // reason and its own prefix.
    store->fail(MemorySecureStore::Operation::Read, "locked");
    store->fail(MemorySecureStore::Operation::Write, "denied");
    store->fail(MemorySecureStore::Operation::Remove, "busy");
    EXPECT_EQ(read_secure_data(stores, entry).error(), "Could not read Velsa Tavlo secure data: locked");
    EXPECT_EQ(save_secure_data(stores, entry, "x").error(), "Could not save Velsa Tavlo secure data: denied");
    EXPECT_EQ(remove_secure_data(stores, entry).error(), "Could not remove Velsa Tavlo secure data: busy");
    // peek still works with the read failure in force, and it shows that neither the failed save
    // nor the failed removal touched the value.
    EXPECT_EQ(store->peek(entry), "kept");
}

#ifdef TAVLO_DEV_OVERRIDES
TEST(FileSecureStore, KeepsRawBytesInOneOwnerOnlyFilePerEntry) {
    using namespace std::string_literals;
    tavlo::testing::TempDir dir;
    auto folder = dir.path() / "secure-store";
    // Must be set before open_secure_store is called, since it directs the store to this folder.
    tavlo::testing::ScopedEnv selected("TAVLO_SECURE_STORE_DIR", folder.string());
    auto store = platform::open_secure_store({secure_service_name, secure_user_name});
    ASSERT_TRUE(store);

    auto absent = (*store)->read(entry);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    // A UTF-16 line feed, which read_secure_data would refuse. The store itself has to keep any
    // bytes unchanged.
    const std::string raw = "\xFF\xFE"
                            "a\0\n\0"s;
    ASSERT_TRUE((*store)->write(entry, platform::SecureBytes(raw).bytes()));
    EXPECT_EQ(tavlo::testing::file_content(folder / entry), raw);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions, which must give
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ((*store)->read(entry).value()->view(), raw);

    // Entry names never reach outside the folder.
    for (std::string_view name : {"../escape", "a/b", "..", ".tmpABCDEF", ""}) {
        EXPECT_FALSE((*store)->write(name, platform::SecureBytes("x"s).bytes())) << name;
        EXPECT_FALSE((*store)->read(name)) << name;
    }
    EXPECT_TRUE((*store)->remove(entry));
    EXPECT_TRUE((*store)->remove(entry));
    EXPECT_FALSE((*store)->read(entry).value());
    // This is where "../escape" would have landed if it had been joined to the folder path.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));
}
#endif
