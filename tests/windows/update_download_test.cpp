// The Windows layer of the update library's downloads, under Wine: a held file cannot be changed,
// renamed or deleted while a program is still started from it, and update folders are the user's
// own, new each time, and cleared at the next start without touching anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <windows.h>

#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/held_file.hpp"
#include "platform/update_folder.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is also the temporary folder (TMP) for the test's duration.
class UpdateDownloads : public ::testing::Test {
protected:
    // The root is built from the ordinary temporary folder before TMP is redirected into it.
    // Process id and tick count keep runs apart, so a folder left by an earlier run is not
    // mistaken for this one's.
    void SetUp() override {
        m_root =
            fs::temp_directory_path() / ("tavlo-update-downloads-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(m_root);
        ::SetEnvironmentVariableW(L"TMP", (m_root.native() + L"\\").c_str());
    }
    // TMP is cleared first, so that the next SetUp does not resolve its root inside the folder
    // deleted here. The error code keeps a failed deletion from throwing out of the teardown.
    void TearDown() override {
        ::SetEnvironmentVariableW(L"TMP", nullptr);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root;
};

TEST_F(UpdateDownloads, AHeldFileCannotBeChangedRenamedOrDeletedYetAProgramStartsFromIt) {
    auto folder = platform::create_update_folder();
    ASSERT_TRUE(folder) << folder.error();
    const fs::path program = *folder / "VelsaTavloSetup-1.6.13.exe";
    // A real executable is needed, because the test later starts the held copy and reads what it
    // prints.
    fs::copy_file(*platform::executable_dir() / "tavlo-test-child.exe", program);
    const auto size = fs::file_size(program);

    auto held = platform::HeldFile::open(program);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(held->bytes().size(), size);
    // The writer offers every sharing mode itself, so a sharing violation can only come from what
    // the existing handle denies.
    HANDLE writer =
        ::CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    EXPECT_FALSE(::DeleteFileW(program.c_str()));
    EXPECT_FALSE(::MoveFileExW(program.c_str(), (*folder / "other.exe").c_str(), MOVEFILE_REPLACE_EXISTING));

    platform::ChildCommand command;
    command.program = program.string();
    command.arguments = {"--args", "/SILENT", "two words"};
    auto exit = platform::run_child(command);
    ASSERT_TRUE(exit) << exit.error();
    std::string output = exit->standard_output;
    // The child ends its lines with CR LF. Without the CRs, one line per argument shows that "two
    // words" arrived as a single argument.
    std::erase(output, '\r');
    EXPECT_EQ(output, "/SILENT\ntwo words\n");

    // Assigning the failed result also destroys the HeldFile that held the program, which is why
    // the deletion below now succeeds where it was refused before.
    held = platform::HeldFile::open(*folder / "missing.exe");
    EXPECT_FALSE(held);
    EXPECT_TRUE(::DeleteFileW(program.c_str()));
    platform::remove_update_folder(*folder);
    EXPECT_FALSE(fs::exists(*folder));
}

TEST_F(UpdateDownloads, FoldersAreNewEachTimeAndOnlyLeftoversOfTheLibraryAreRemoved) {
    auto first = platform::create_update_folder();
    auto second = platform::create_update_folder();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        EXPECT_EQ(folder.parent_path(), m_root);
        EXPECT_TRUE(folder.filename().string().starts_with(platform::update_folder_prefix));
    }
    fs::create_directories(*first / "inner");
    // The leftover is nested and read-only, since Windows refuses a plain DeleteFileW on a
    // read-only file and the clearing has to get past that.
    std::ofstream(*first / "inner" / "VelsaTavloSetup-1.6.13.exe") << "left over";
    ::SetFileAttributesW((*first / "inner" / "VelsaTavloSetup-1.6.13.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(m_root / "other");
    // These names resemble an update folder's, one as a folder and one as a plain file, and both
    // must survive the clearing.
    fs::create_directories(m_root / "tavlo-update-notes-of-mine");
    std::ofstream(m_root / "tavlo-update-note.txt") << "not a folder";

    platform::remove_leftover_update_folders();
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_FALSE(fs::exists(*second));
    EXPECT_TRUE(fs::is_directory(m_root / "other"));
    EXPECT_TRUE(fs::is_directory(m_root / "tavlo-update-notes-of-mine"));
    EXPECT_TRUE(fs::is_regular_file(m_root / "tavlo-update-note.txt"));
}

} // namespace
} // namespace tavlo
