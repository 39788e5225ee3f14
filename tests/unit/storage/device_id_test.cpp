// Tests of the device identifier: normal forms, the choice between the two places, write-back and failures.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <regex>
#include <thread>

#include "platform/error_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/memory_secure_store.hpp"
#include "storage/device_id.hpp"
#include "storage/secure_data.hpp"
#include "storage/state_files.hpp"
#include "storage_test_support.hpp"

using namespace tavlo;
using namespace tavlo::storage;
using platform::MemorySecureStore;
using tavlo::testing::file_content;

namespace {

// Runs the device identifier code against an in-memory secure store and a temporary profile
// folder, so the test controls both places an identifier can be kept. The fixture points
// LOCALAPPDATA at that folder and passes the store in through `stores`. Each fixture test seeds
// one or both places or leaves them empty, calls get_or_create_device_id or save_device_id, and
// then compares the raw contents of the places with the result. Stored values and injected
// failures last from one step of a test to the next, so the order of the steps matters.
constexpr std::string_view id_a = "0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b";
// The third group starts with 1, so is_new_v4_id rejects this identifier and a kept id_b cannot
// pass for a freshly made one. id_a does match the version 4 form, so tests must compare it by
// value.
constexpr std::string_view id_b = "c3d4e5f6-a7b8-1c9d-8e0f-112233445566";
// Well formed, yet it counts as no identifier in either place.
constexpr std::string_view nil = "00000000-0000-0000-0000-000000000000";

// Serves both as input and as the exact bytes expected after a write-back, so key order and the
// lack of white space matter. The doubled braces are fmt escapes that each give one brace.
std::string device_file(std::string_view id) {
    return fmt::format(R"({{"schema":1,"deviceId":"{}"}})", id);
}

// Accepts the lower-case hyphenated form with version digit 4 and a fourth group starting with 8,
// 9, a or b, which are the hex digits whose top two bits are 10.
bool is_new_v4_id(const std::string& id) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
}

// Member order matters: `local` takes its value from `profile`, and `stores` wraps `store`, so
// each must follow the member it uses. Destruction runs the other way, so the environment override
// ends before the folder object does.
class DeviceId : public ::testing::Test {
protected:
    // Spelled out by hand instead of calling device_file_path, so the tests check the location
    // independently of the code that builds it.
    std::filesystem::path file_path() const {
        return profile.path() / "Velsa Audio" / "Tavlo" / "device.json";
    }
    // Also creates missing parent folders. A failed ASSERT_TRUE leaves this helper but not the
    // test that called it.
    void put_file(std::string_view content) const {
        ASSERT_TRUE(write_file_atomically(file_path(), content));
    }

    tavlo::testing::TempDir profile;
    tavlo::testing::ScopedEnv local{"LOCALAPPDATA", profile.path().string()};
    // Kept under its concrete type because the tests need peek, put, fail and write_count as well
    // as the store interface.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    platform::SecureStoreChoice stores = platform::fixed_secure_store(store);
};

} // namespace

TEST(NormaliseDeviceId, AcceptsTheFourUuidFormsOnly) {
    const std::string expected(id_a);
    // Hex digits may be in either case, but the "urn:uuid:" prefix must be lower case, and both
    // the prefix and the braces require hyphens inside. Blanks around the text are dropped,
    // including U+3000 and U+00A0. That literal is split because "\x80" followed by "0f8e" would
    // be read as one long hex escape. "7d4b4-e3a" keeps the right length with a hyphen one place
    // off, and "+b6a" has a sign that a lenient number parser would take.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", expected},
        {"0F8E2C1A-7D4B-4E3A-9C2D-5B6A7E8F9A0B", expected},
        {"0f8e2c1a7d4b4e3a9c2d5b6a7e8f9a0b", expected},
        {"{0f8e2c1a-7d4b-4e3a-9C2D-5b6a7e8f9a0b}", expected},
        {"urn:uuid:0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", expected},
        {" \t\xE3\x80\x80"
         "0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b\xC2\xA0\n",
         expected},
        // Any version and variant is kept as it is.
        {"c3d4e5f6-a7b8-1c9d-8e0f-112233445566", std::string(id_b)},
        {"URN:UUID:0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", std::nullopt},
        {"urn:uuid:0f8e2c1a7d4b4e3a9c2d5b6a7e8f9a0b", std::nullopt},
        {"{0f8e2c1a7d4b4e3a9c2d5b6a7e8f9a0b}", std::nullopt},
        {"{0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", std::nullopt},
        {"0f8e2c1a-7d4b4-e3a-9c2d-5b6a7e8f9a0b", std::nullopt},
        {"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0g", std::nullopt},
        {"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0", std::nullopt},
        {"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b0", std::nullopt},
        {"0f8e2c1a-7d4b-4e3a-9c2d-+b6a7e8f9a0b", std::nullopt},
        {std::string(nil), std::nullopt},
        {"00000000000000000000000000000000", std::nullopt},
        {"{00000000-0000-0000-0000-000000000000}", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, normal] : cases)
        EXPECT_EQ(normalise_device_id(text), normal) << text;
}

TEST_F(DeviceId, CreatesAVersion4IdOnceAndKeepsItInBothPlaces) {
    auto first = get_or_create_device_id(stores);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(is_new_v4_id(*first)) << *first;
    // peek gives the stored bytes, so this also shows that the entry holds the bare identifier
    // with no wrapping.
    EXPECT_EQ(store->peek(device_id_entry_name), *first);
    EXPECT_EQ(file_content(file_path()), device_file(*first));

    // With both places in agreement, a second call must return the same identifier instead of
    // making another.
    EXPECT_EQ(get_or_create_device_id(stores).value(), *first);
    // Either place alone is enough to keep it.
    ASSERT_TRUE(std::filesystem::remove(file_path()));
    // The secure entry supplies the identifier here, and the call must also put the file back: the
    // next step removes the entry and relies on the file alone.
    EXPECT_EQ(get_or_create_device_id(stores).value(), *first);
    ASSERT_TRUE(remove_secure_data(stores, device_id_entry_name));
    EXPECT_EQ(get_or_create_device_id(stores).value(), *first);
    EXPECT_EQ(store->peek(device_id_entry_name), *first);

    // With both places empty there is nothing left to recover, so a different identifier has to
    // appear.
    ASSERT_TRUE(remove_secure_data(stores, device_id_entry_name));
    ASSERT_TRUE(std::filesystem::remove(file_path()));
    auto next = get_or_create_device_id(stores);
    ASSERT_TRUE(next);
    EXPECT_TRUE(is_new_v4_id(*next));
    EXPECT_NE(*next, *first);
}

TEST_F(DeviceId, ChoosesTheSecureValueThenTheFileAndWritesTheChoiceBack) {
    const std::string a(id_a);
    const std::string b(id_b);
    // One starting state of the two places; nothing in `secure` or `file` means that place is
    // empty.
    struct Case {
        const char* name;
        std::optional<std::string> secure;
        std::optional<std::string> file;
        std::optional<std::string> expected; // nothing: a new identifier
    };
    // A secure value wins when it normalises to an identifier; text such as "hello", the nil
    // identifier or an upper-case URN prefix falls through to the file. The file may be an object
    // or an array with the schema first and the identifier second. An unknown key such as "x" is
    // ignored, but a repeated deviceId, a schema other than 1, a missing schema or text after the
    // value makes the whole file count as absent.
    const Case cases[] = {
        {"file only", std::nullopt, device_file(b), b},
        {"both, secure wins", a, device_file(b), a},
        {"secure in upper case with blanks", " 0F8E2C1A-7D4B-4E3A-9C2D-5B6A7E8F9A0B\xC2\xA0", device_file(b),
         a},
        {"secure in braces", "{0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b}", std::nullopt, a},
        {"secure as URN", "urn:uuid:0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", device_file(b), a},
        {"secure as upper-case URN", "URN:UUID:0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b", device_file(b), b},
        {"secure not an id", "hello", device_file(b), b},
        {"secure nil", std::string(nil), device_file(b), b},
        {"file in upper case", std::nullopt, device_file("C3D4E5F6-A7B8-1C9D-8E0F-112233445566"), b},
        {"file nil", std::nullopt, device_file(nil), std::nullopt},
        {"file with a third key", std::nullopt,
         R"({"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566","x":[1],"schema":1})", b},
        {"file as array", std::nullopt, R"([1,"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"])", b},
        {"file with white space around", std::nullopt, " \r\n" + device_file(b) + "\n\t ", b},
        {"file of schema 2", std::nullopt,
         R"({"schema":2,"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"})", std::nullopt},
        {"file with deviceId twice", std::nullopt,
         R"({"schema":1,"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566","deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"})",
         std::nullopt},
        {"file with trailing text", std::nullopt, device_file(b) + "x", std::nullopt},
        {"file without schema", std::nullopt, R"({"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"})",
         std::nullopt},
        {"file with a numeric id", std::nullopt, R"({"schema":1,"deviceId":7})", std::nullopt},
        {"file empty", std::nullopt, "", std::nullopt},
        {"file not an id", std::nullopt, device_file("device"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are emptied first, because the previous case's write-back filled them and
        // would otherwise decide this case. Both removals accept that there may be nothing to
        // remove.
        ASSERT_TRUE(remove_secure_data(stores, device_id_entry_name));
        std::filesystem::remove_all(file_path());
        if (c.secure)
            store->put(device_id_entry_name, *c.secure);
        if (c.file)
            put_file(*c.file);
        auto id = get_or_create_device_id(stores);
        ASSERT_TRUE(id) << id.error();
        if (c.expected)
            EXPECT_EQ(*id, *c.expected);
        else
            EXPECT_TRUE(is_new_v4_id(*id)) << *id;
        // Whatever the starting state, both places end up with the normal form. For "file in upper
        // case" the secure entry starts empty and the file holds C3D4E5F6-..., and afterwards both
        // hold the lower-case id_b.
        EXPECT_EQ(store->peek(device_id_entry_name), *id);
        EXPECT_EQ(file_content(file_path()), device_file(*id));
    }
}

TEST_F(DeviceId, AnUnreadableSecureValueChangesNeitherPlace) {
    // The line feed is a control character, which decoding refuses, so the call fails before
    // normalising could trim it as white space.
    const std::string undecodable = std::string(id_a) + "\n";
    store->put(device_id_entry_name, undecodable);
    put_file(device_file(id_b));
    auto id = get_or_create_device_id(stores);
    // The file holds a usable id_b, but an unreadable entry is an error, not a reason to fall
    // back. Falling back would overwrite a secure value that may still matter.
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), std::string(secure_data_encoding_text));
    EXPECT_EQ(store->peek(device_id_entry_name), undecodable);
    EXPECT_EQ(file_content(file_path()), device_file(id_b));

    // The value itself is now good, so the error can come from nothing but the injected read
    // failure.
    store->put(device_id_entry_name, std::string(id_a));
    store->fail(MemorySecureStore::Operation::Read, "locked");
    EXPECT_EQ(get_or_create_device_id(stores).error(), "Could not read Velsa Tavlo secure data: locked");
    EXPECT_EQ(file_content(file_path()), device_file(id_b));
    // Neither failed call tried to write. The values seeded with put are not counted as writes.
    EXPECT_EQ(store->write_count(), 0u);
}

TEST_F(DeviceId, WriteFailuresStopInOrder) {
    // The secure entry cannot be written: the device file stays as it was.
    put_file(device_file(id_b));
    // The secure entry is empty, so id_b is taken from the file and has to be written to the
    // store, which is where the call fails.
    store->fail(MemorySecureStore::Operation::Write, "denied");
    EXPECT_EQ(get_or_create_device_id(stores).error(), "Could not save Velsa Tavlo secure data: denied");
    // Had the file been written first, it would now hold id_a; the unchanged id_b below shows that
    // the secure entry comes first.
    EXPECT_EQ(save_device_id(stores, id_a).error(), "Could not save Velsa Tavlo secure data: denied");
    EXPECT_EQ(file_content(file_path()), device_file(id_b));
    // Passing nothing clears the injected failure, so the following steps can write to the store
    // again.
    store->fail(MemorySecureStore::Operation::Write, std::nullopt);

    // No data root: the secure entry is written first, then the call fails.
    {
        // Without a data root the file holding id_b cannot be found, so a new identifier is made.
        // It reaches the store before the missing path ends the call, which is why the entry holds
        // a version 4 value and not id_b.
        tavlo::testing::ScopedEnv unset("LOCALAPPDATA", std::nullopt);
        auto id = get_or_create_device_id(stores);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), "The local application data directory is unavailable.");
        auto stored = store->peek(device_id_entry_name);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(is_new_v4_id(*stored));
    }

    // "device.json" is a folder: it reads as no file, and the write-back cannot replace it.
    std::filesystem::remove_all(file_path());
    std::filesystem::create_directories(file_path() / "inside");
    // The identifier stored by the previous step is still in the secure entry, so the failure
    // comes from the file half of the write-back.
    auto over_folder = get_or_create_device_id(stores);
    ASSERT_FALSE(over_folder);
    EXPECT_TRUE(
        over_folder.error().starts_with("Could not replace " + platform::path_text(file_path()) + ": "))
        << over_folder.error();

    // The folder "Tavlo" is a file: the secure entry already holds the identifier.
    std::filesystem::remove_all(profile.path() / "Velsa Audio");
    put_file(device_file(id_a)); // creates the folders
    std::filesystem::remove_all(profile.path() / "Velsa Audio" / "Tavlo");
    ASSERT_TRUE(write_file_atomically(profile.path() / "Velsa Audio" / "Tavlo", "file"));
    // Creating the parent folder fails because a regular file has its name. Only the start of the
    // message is compared, since the rest is the system's own wording.
    auto blocked = save_device_id(stores, id_a);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Could not create " +
                                            platform::path_text(profile.path() / "Velsa Audio" / "Tavlo")))
        << blocked.error();
    EXPECT_EQ(store->peek(device_id_entry_name), std::string(id_a));
}

TEST_F(DeviceId, ConcurrentFirstCallsAgreeOnOneIdentifier) {
    // Sized before any thread starts, so the references the threads hold stay valid, and each
    // thread writes just its own element.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    // A failed call turns into the text "failed", which the checks after the joins catch: in the
    // first slot it does not match the version 4 form, in another it differs from the first.
    for (auto& id : ids)
        threads.emplace_back([&id, this] { id = get_or_create_device_id(stores).value_or("failed"); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(is_new_v4_id(ids.front())) << ids.front();
    for (const auto& id : ids)
        EXPECT_EQ(id, ids.front());
    // The agreed identifier must also be the one left in both places; a thread that lost the race
    // must not have overwritten either.
    EXPECT_EQ(store->peek(device_id_entry_name), ids.front());
    EXPECT_EQ(file_content(file_path()), device_file(ids.front()));
}

TEST_F(DeviceId, AHolderThatKeepsTheCreationLockDelaysTheFirstCallOnlyForAWhile) {
    // Another process stuck while it creates the identifier (here: this test holding the lock).
    std::filesystem::create_directories(file_path().parent_path());
    // The folder has to exist before a lock file can be made in it. The name must be the one the
    // creation code locks, or the call below would not have to wait at all.
    auto held = platform::FileLock::acquire(file_path().parent_path() / "device.lock");
    ASSERT_TRUE(held) << held.error().message();
    // `held` lives until the end of the test, so this call can succeed only by going on without
    // the lock, and it must still fill both places.
    auto id = get_or_create_device_id(stores);
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(is_new_v4_id(*id)) << *id;
    EXPECT_EQ(store->peek(device_id_entry_name), *id);
    EXPECT_EQ(file_content(file_path()), device_file(*id));
}
