// Tests of the data-folder paths, the atomic write, JSON state files and tolerant removal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "storage/app_paths.hpp"
#include "storage/state_files.hpp"
#include "storage_test_support.hpp"

using namespace tavlo;
using namespace tavlo::storage;
using tavlo::testing::file_content;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

namespace {

// Every entry of a folder, so a test can see that no temporary file was left behind.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list. Hidden names such as leftover ".tmp" files are included.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AppPaths, FollowLocalAppDataOnEveryCall) {
    {
        ScopedEnv unset("LOCALAPPDATA", std::nullopt);
        // The builders share one signature, so a single loop can check that each reports the
        // missing variable with the same text.
        for (auto builder : {app_data_root, settings_file_path, device_file_path, downloads_dir,
                             catalogue_cache_path, archive_credentials_dir}) {
            auto path = builder();
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error(), "The local application data directory is unavailable.");
        }
    }
    {
        // An empty value is not the same as an unset one: it is joined like any other root and
        // gives a relative path.
        ScopedEnv empty("LOCALAPPDATA", "");
        EXPECT_EQ(device_file_path().value(), std::filesystem::path("Velsa Audio/Tavlo/device.json"));
    }
    ScopedEnv set("LOCALAPPDATA", "/profile/Local");
    EXPECT_EQ(app_data_root().value(), std::filesystem::path("/profile/Local/Velsa Audio"));
    EXPECT_EQ(settings_file_path().value(),
              std::filesystem::path("/profile/Local/Velsa Audio/Tavlo/settings.v2.json"));
    EXPECT_EQ(downloads_dir().value(), std::filesystem::path("/profile/Local/Velsa Audio/Tavlo/Downloads"));
    EXPECT_EQ(catalogue_cache_path().value(),
              std::filesystem::path("/profile/Local/Velsa Audio/Tavlo/catalog-cache.json"));
    // This folder lies beside "Tavlo", directly under the data root.
    EXPECT_EQ(archive_credentials_dir().value(),
              std::filesystem::path("/profile/Local/Velsa Audio/Archive Credentials"));
    // Overrides the value while `set` is still alive. A root remembered from an earlier call would
    // still give "/profile/Local" here.
    ScopedEnv moved("LOCALAPPDATA", "/elsewhere");
    EXPECT_EQ(app_data_root().value(), std::filesystem::path("/elsewhere/Velsa Audio"));
}

TEST(AtomicWrite, CreatesFoldersAndReplacesWholeContent) {
    TempDir dir;
    // Neither parent folder exists yet, so the first write has to create both.
    auto target = dir.path() / "Velsa Audio" / "Tavlo" / "device.json";
    ASSERT_TRUE(write_file_atomically(target, "first content"));
    EXPECT_EQ(file_content(target), "first content");
    // Shorter than the previous content, so any bytes left over from "first content" would show up
    // in the comparison.
    ASSERT_TRUE(write_file_atomically(target, "2"));
    EXPECT_EQ(file_content(target), "2");
    // Empty content is valid and must leave an empty file, not a missing or unchanged one.
    ASSERT_TRUE(write_file_atomically(target, ""));
    EXPECT_EQ(file_content(target), "");
    // State files hold credentials, so only their owner may read them.
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // After three writes the target is the sole entry, so each temporary file was renamed or
    // removed.
    EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"device.json"});
}

TEST(AtomicWrite, WritesABareFileNameInTheCurrentFolder) {
    TempDir dir;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A bare name has an empty parent path, which must be taken as the current folder and not as
    // an invalid destination.
    auto written = write_file_atomically("bare.json", "{}");
    // Restored before the first assertion, because a failed ASSERT_TRUE returns at once and would
    // leave later tests in the temporary folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(file_content(dir.path() / "bare.json"), "{}");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"bare.json"});
}

TEST(AtomicWrite, FailuresNameThePathAndLeaveNoTemporaryFile) {
    TempDir dir;
    // Neither path has a file name to write to, so both are refused before anything is created.
    for (const char* invalid : {"", "/"}) {
        auto written = write_file_atomically(invalid, "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "The destination directory is invalid.");
    }

    // The parent exists as a file.
    auto blocker = dir.path() / "Tavlo";
    ASSERT_TRUE(write_file_atomically(blocker, "not a folder"));
    auto under_file = write_file_atomically(blocker / "device.json", "x");
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(under_file.error().starts_with("Could not create " + blocker.string() + ": "))
        << under_file.error();
    // The message must be longer than its prefix, so a reason from the system has to follow the
    // path.
    EXPECT_GT(under_file.error().size(), ("Could not create " + blocker.string() + ": ").size());

    // The target is a folder that the rename cannot replace.
    auto folder_target = dir.path() / "busy";
    std::filesystem::create_directories(folder_target / "inside");
    auto over_folder = write_file_atomically(folder_target, "x");
    ASSERT_FALSE(over_folder);
    EXPECT_TRUE(over_folder.error().starts_with("Could not replace " + folder_target.string() + ": "))
        << over_folder.error();
    // The refused write must leave the folder and what is inside it as they were.
    EXPECT_TRUE(std::filesystem::is_directory(folder_target / "inside"));
    // The failed rename happens after the temporary file was written, so this is the check that it
    // gets cleaned up. "Tavlo" sorts before "busy" because upper-case letters have lower byte
    // values.
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"Tavlo", "busy"}));
    EXPECT_EQ(file_content(blocker), "not a folder");
}

TEST(AtomicWrite, MessagesShowInvalidPathBytesAsReplacementCharacters) {
    TempDir dir;
    // The byte 0xFF cannot occur in UTF-8, yet it is legal in a file name. The file must be
    // reached under its raw bytes, while the message shows U+FFFD, encoded as EF BF BD, to stay
    // valid text.
    auto blocker = dir.path() / "bad\xFFname";
    ASSERT_TRUE(write_file_atomically(blocker, "file"));
    auto written = write_file_atomically(blocker / "x.json", "x");
    ASSERT_FALSE(written);
    EXPECT_TRUE(
        written.error().starts_with("Could not create " + dir.path().string() + "/bad\xEF\xBF\xBDname: "))
        << written.error();
}

TEST(JsonStateFile, WritesCompactRecordsInDeclaredOrder) {
    TempDir dir;
    auto target = dir.path() / "state.json";
    json::OrderedJson record;
    record["schema"] = 1;
    record["zeta"] = "é \"quoted\"";
    record["alpha"] = json::OrderedJson::array({true, nullptr});
    ASSERT_TRUE(write_json_state_file(target, record));
    EXPECT_EQ(file_content(target), R"({"schema":1,"zeta":"é \"quoted\"","alpha":[true,null]})");

    // The plain json type sorts its keys at every level: b, a becomes a, b and the inner d, c
    // becomes c, d.
    nlohmann::json free_form = {{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}};
    ASSERT_TRUE(write_json_state_file(target, free_form));
    EXPECT_EQ(file_content(target), R"({"a":{"c":3,"d":2},"b":1})");

    json::OrderedJson broken;
    broken["schema"] = 1;
    // A lone 0xFF is not valid UTF-8, so encoding fails before the target is touched and the
    // previous record survives.
    broken["text"] = std::string("\xFF");
    auto refused = write_json_state_file(target, broken);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not encode state: ")) << refused.error();
    EXPECT_EQ(file_content(target), R"({"a":{"c":3,"d":2},"b":1})");
}

TEST(RemoveFile, MissingCountsAsRemovedAndFoldersAreRefused) {
    TempDir dir;
    EXPECT_TRUE(remove_file_if_present(dir.path() / "missing.json"));
    // A missing parent folder is treated like a missing file, not as a failure.
    EXPECT_TRUE(remove_file_if_present(dir.path() / "no folder" / "missing.json"));
    auto dangling = dir.path() / "dangling";
    // The link exists but its target does not, and removal must still report success.
    std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
    EXPECT_TRUE(remove_file_if_present(dangling));

    auto file = dir.path() / "present.json";
    ASSERT_TRUE(write_file_atomically(file, "x"));
    EXPECT_TRUE(remove_file_if_present(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(remove_file_if_present(file));

    auto folder = dir.path() / "folder";
    // The folder is empty, so std::filesystem::remove would delete it; the refusal has to come
    // from a check or call that tells files from folders.
    std::filesystem::create_directory(folder);
    auto removed = remove_file_if_present(folder);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with("Could not remove " + folder.string() + ": ")) << removed.error();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}
