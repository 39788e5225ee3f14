// Tests of the Windows layer under Wine: the Credential Manager, known folders and environment,
// CreateProcessW, MoveFileExW, GetFileVersionInfoW (through the PowerShell stand-in) and
// LoadLibraryExW run for real; elevation, the link opener and the folder dialog are checked up to
// their command lines, which Wine cannot carry out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

#include "app/external_commands.hpp"
#include "command/update_activity_gate.hpp"
#include "installer/detection.hpp"
#include "installer/run_command.hpp"
#include "platform/child_process.hpp"
#include "platform/desktop_commands.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/elevated_removal.hpp"
#include "platform/environment.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/path_utf8.hpp"
#include "platform/powershell_script.hpp"
#include "platform/random.hpp"
#include "platform/regular_file.hpp"
#include "platform/stack_thread.hpp"
#include "platform/windows_command_line.hpp"
#include "storage/device_id.hpp"
#include "storage/secure_data.hpp"
#include "storage/state_files.hpp"
#include "updater/self_uninstall.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty, so
// a comparison with "" does not show that the file exists.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the temporary folder whose name holds a non-ASCII letter.
class ScratchFolder : public ::testing::Test {
protected:
    // The process id and tick count in the name keep programs that run at the same time, and
    // leftovers of earlier runs, out of each other's folders.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 platform::path_from_utf8("tavlo-zo\xC3\xAB-" + std::to_string(::GetCurrentProcessId()) +
                                          "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(m_root);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a file still held open leaves the
        // folder behind but does not fail the test.
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root;
};

// Text and paths: UTF-8 in, UTF-16 out, never the ANSI code page.

TEST(WindowsPaths, Utf8TextAndPathsConvertBothWays) {
    EXPECT_EQ(platform::path_from_utf8("C:\\Users\\Zo\xC3\xAB").native(),
              std::wstring(L"C:\\Users\\Zo\u00EB"));
    // U+1F3B5 lies outside the Basic Multilingual Plane: a surrogate pair, D83C DFB5, in the path
    // and the four bytes F0 9F 8E B5 in UTF-8. Converting each half by itself would not give these
    // bytes.
    EXPECT_EQ(platform::path_to_utf8(fs::path(L"C:\\Users\\Zo\u00EB\\\U0001F3B5")),
              "C:\\Users\\Zo\xC3\xAB\\\xF0\x9F\x8E\xB5");
    // An unpaired surrogate is shown as U+FFFD and is not exact text.
    const fs::path unpaired(std::wstring(L"a") + wchar_t(0xD800) + L"b");
    // The literal is in two pieces because b is a hexadecimal digit and would otherwise be read as
    // part of the escape before it.
    EXPECT_EQ(platform::path_to_utf8(unpaired), "a\xEF\xBF\xBD"
                                                "b");
    EXPECT_FALSE(platform::path_to_exact_utf8(unpaired));
    // A low surrogate on its own, where the path above had a high one: a name that has no exact
    // UTF-8 form is not taken for an uninstaller's.
    EXPECT_FALSE(
        updater::is_uninstaller_file_name(fs::path(std::wstring(L"unins") + wchar_t(0xDC00) + L".exe")));
    // A full path is accepted, and upper case matches too, as file names on Windows ignore case.
    EXPECT_TRUE(updater::is_uninstaller_file_name(fs::path(L"C:\\Program Files\\Velsa Tavlo\\UNINS000.EXE")));
}

TEST(WindowsEnvironment, VariablesReadAsUtf8AndTheExecutableFolderIsKnown) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_VALUE", L"Zo\u00EB"));
    EXPECT_EQ(platform::get_env("TAVLO_TEST_VALUE"), "Zo\xC3\xAB");
    // A variable set to empty text still exists. It must read as "" and not as absent, which is
    // what nullopt below stands for; passing nullptr is how Windows removes a variable.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_VALUE", L""));
    EXPECT_EQ(platform::get_env("TAVLO_TEST_VALUE"), "");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_VALUE", nullptr));
    EXPECT_EQ(platform::get_env("TAVLO_TEST_VALUE"), std::nullopt);
    auto folder = platform::executable_dir();
    ASSERT_TRUE(folder);
    // Looks for this test program's own file, so a folder that merely exists is not enough.
    EXPECT_TRUE(fs::exists(*folder / "windows_layer_tests.exe"));
}

// Atomic replacement with MoveFileExW.

using WindowsAtomicReplace = ScratchFolder;

TEST_F(WindowsAtomicReplace, WritesAndReplacesLeavingNoTemporaryFile) {
    // Neither of the two folders exists yet: the first write has to make them, one with a blank in
    // its name, and the file name holds a non-ASCII letter.
    const fs::path target = m_root / platform::path_from_utf8("Velsa Audio\\Tavlo\\device\xC3\xAB.json");
    ASSERT_TRUE(storage::write_file_atomically(target, "first"));
    ASSERT_TRUE(storage::write_file_atomically(target, "second, longer"));
    EXPECT_EQ(read_all(target), "second, longer");
    // Replacing content by nothing must leave an empty file, neither the old text nor a missing
    // file.
    ASSERT_TRUE(storage::write_file_atomically(target, ""));
    EXPECT_EQ(fs::file_size(target), 0u);
    // A file keeps its attributes when it is moved, so a temporary file created with this one
    // would pass it on to the target. If the file were missing, the call would return all bits set
    // and the check would fail as well.
    EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_TEMPORARY, 0u);
    // One entry in the folder is the target itself; a leftover temporary file would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WindowsAtomicReplace, ATargetHeldOpenIsWaitedForBrieflyAndOtherwiseKeepsItsContent) {
    const fs::path target = m_root / "device.json";
    // Another program holding the target open without delete sharing, as an antivirus or backup
    // tool does.
    auto hold = [&] {
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to
        // return a handle.
        EXPECT_TRUE(storage::write_file_atomically(target, "old"));
        // Sharing for reading alone: replacing the file needs delete access to it, so the move
        // meets a sharing violation until this handle is closed.
        HANDLE held =
            ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
        return held;
    };

    // Held throughout: the write fails and the target keeps its content.
    HANDLE held = hold();
    // The handle stays open for the whole call, so this also shows that the waiting has an end.
    auto refused = storage::write_file_atomically(target, "new");
    ::CloseHandle(held);
    ASSERT_FALSE(refused);
    // Just the beginning is compared, because the system's own message follows the colon.
    EXPECT_TRUE(refused.error().starts_with("Could not replace " + platform::path_to_utf8(target) + ": "))
        << refused.error();
    EXPECT_EQ(read_all(target), "old");
    // The failed write has to take its temporary file away again.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);

    // Let go shortly after the writer's temporary file appears, that is while the writer is about
    // to move it over the target: the write waits and succeeds.
    held = hold();
    // Must be running before the write begins, since the write waits for the handle that this
    // thread closes.
    std::thread holder([&] {
        for (int round = 0; round < 2000; ++round) {
            // A second entry in the folder means that the temporary file is there. The number of
            // rounds is limited, so the handle is let go even if no such file is ever seen.
            if (std::distance(fs::directory_iterator(m_root), fs::directory_iterator()) > 1)
                break;
            ::Sleep(1);
        }
        ::Sleep(30);
        ::CloseHandle(held);
    });
    auto written = storage::write_file_atomically(target, "new");
    // Joined before the first ASSERT: leaving the test with the thread still joinable would end
    // the whole program.
    holder.join();
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(WindowsAtomicReplace, RemovalToleratesMissingFilesAndRefusesFolders) {
    EXPECT_TRUE(storage::remove_file_if_present(m_root / "missing.json"));
    // Here the parent folder is missing too, which Windows reports with a different error than a
    // missing file; both count as already removed.
    EXPECT_TRUE(storage::remove_file_if_present(m_root / "no folder" / "missing.json"));
    auto refused = storage::remove_file_if_present(m_root);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Could not remove " + platform::path_to_utf8(m_root) + ": "));
}

// Regular files, the lock file and the download file.

using WindowsFiles = ScratchFolder;

TEST_F(WindowsFiles, RegularFilesOnlyAndBoundedReads) {
    const fs::path file = m_root / "catalog-cache.json";
    std::ofstream(file, std::ios::binary) << "0123456789";
    // The limit is inclusive: ten bytes pass a limit of 10, and a limit of 9 is an error and not a
    // shortened read.
    EXPECT_EQ(platform::read_regular_file(file, 10), "0123456789");
    EXPECT_EQ(platform::read_regular_file(file, 9).error(), std::errc::file_too_large);
    // A folder gets an error of its own, so a caller can tell it from a file that is not there.
    EXPECT_EQ(platform::read_regular_file(m_root, 10).error(), std::errc::is_a_directory);
    EXPECT_EQ(platform::read_regular_file(m_root / "missing", 10).error(),
              std::errc::no_such_file_or_directory);
}

TEST_F(WindowsFiles, TheDownloadFileIsCreatedTruncatedAndDeletableWhileOpen) {
    const fs::path part = m_root / "Talvek_1.5.0_Windows.exe.part";
    std::ofstream(part, std::ios::binary) << "a stale, longer partial download";
    platform::OutputFile file;
    // The calls on the output file answer with an error, so false is the good result here and
    // below.
    ASSERT_FALSE(file.create(part));
    ASSERT_FALSE(file.write_all("fresh"));
    // Delete sharing: the download deletes a failed file before closing it.
    EXPECT_TRUE(fs::remove(part));
    EXPECT_FALSE(file.close());
    // Checked after the close, because Windows may keep a deleted file's name until the last
    // handle to it is gone.
    EXPECT_FALSE(fs::exists(part));

    // The same object is used for a second file, which needs the close above to have left it ready
    // for that.
    ASSERT_FALSE(file.create(part));
    ASSERT_FALSE(file.write_all("whole"));
    ASSERT_FALSE(file.close());
    EXPECT_EQ(read_all(part), "whole");
}

TEST_F(WindowsFiles, ALinkInTheDownloadFilesPlaceIsNotFollowed) {
    const fs::path victim = m_root / "victim.txt";
    std::ofstream(victim, std::ios::binary) << "keep me";
    const fs::path part = m_root / "Talvek_1.5.0_Windows.exe.part";
    // Making a symbolic link needs a privilege or developer mode on Windows, so a refusal skips
    // the test and does not fail it.
    if (!::CreateSymbolicLinkW(part.c_str(), victim.c_str(), 0))
        GTEST_SKIP() << "symbolic links cannot be made here";
    // Windows refuses the open; Wine opens the link itself. Either way the file it names is untouched.
    platform::OutputFile file;
    if (!file.create(part))
        (void)file.write_all("planted");
    // Holds after either outcome: a refused open writes nothing, and an open of the link itself
    // must not let the text through to the file behind it.
    EXPECT_EQ(read_all(victim), "keep me");
}

TEST_F(WindowsFiles, AFolderTreeIsRemovedWholeAndOnlyAFolder) {
    const fs::path folder = m_root / "Talvek";
    fs::create_directories(folder / "Presets" / "Factory");
    std::ofstream(folder / "Presets" / "Factory" / "Init.preset") << "init";
    std::ofstream(folder / "settings.xml") << "<settings/>";
    // Read-only presets among the others, in a read-only folder; names Win32 changes unless the
    // path is taken as written (a trailing dot or blank, a device name); a path beyond 260
    // characters.
    std::ofstream(folder / "Presets" / "Factory" / "Bass.preset") << "bass";
    std::ofstream(folder / "Presets" / "Lead.preset") << "lead";
    // Done after the files are written, as a read-only file could not be opened for writing.
    for (const fs::path& read_only : {folder / "Presets" / "Factory" / "Init.preset",
                                      folder / "Presets" / "Lead.preset", folder / "Presets"})
        ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring extended = L"\\\\?\\" + folder.native();
    // CREATE_NEW fails if the file exists, so two names that collapsed into one would be noticed.
    // The read-only attribute applies to later opens, not to the handle that creates the file.
    const auto make_file = [](const std::wstring& path, DWORD attributes) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        return file != INVALID_HANDLE_VALUE && ::CloseHandle(file);
    };
    for (const wchar_t* name : {L"\\Ends with a dot.", L"\\Ends with a blank ", L"\\CON"})
        ASSERT_TRUE(::CreateDirectoryW((extended + name).c_str(), nullptr));
    ASSERT_TRUE(make_file(extended + L"\\Ends with a dot.\\NUL.preset", FILE_ATTRIBUTE_READONLY));
    // CreateDirectoryW makes one level at a time, so the path grows with each folder. Every round
    // adds 26 characters until there are at least 300.
    std::wstring deep = extended + L"\\Samples";
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    while (deep.size() < 300) {
        deep += L"\\A folder with a long name";
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    }
    ASSERT_TRUE(make_file(deep + L"\\Snare.wav", FILE_ATTRIBUTE_READONLY));
    // False means no error. All the entries above have to go, as one left behind would keep the
    // folder in existence.
    EXPECT_FALSE(platform::remove_folder_tree(folder));
    EXPECT_FALSE(fs::exists(folder));
    // A folder that is already gone, and below one whose parent is missing, count as removed, so a
    // removal can be repeated.
    EXPECT_FALSE(platform::remove_folder_tree(folder));
    EXPECT_FALSE(platform::remove_folder_tree(m_root / "missing" / "Talvek"));
    // A plain file now has the folder's name. It must be refused and left in place, not deleted in
    // the folder's stead.
    std::ofstream(folder) << "a file";
    EXPECT_EQ(platform::remove_folder_tree(folder), std::errc::not_a_directory);
    EXPECT_TRUE(fs::exists(folder));
}

TEST_F(WindowsFiles, LockHoldersExcludeEachOther) {
    const fs::path path = m_root / "credentials.lock";
    auto first = platform::FileLock::acquire(path);
    ASSERT_TRUE(first);
    // Atomic, because the main thread reads it while the other thread may be writing it.
    std::atomic<bool> second_held = false;
    std::thread other([&] {
        // Blocks until the first lock is let go. The two holders are threads of one process, so
        // the lock has to exclude by holder and not by process.
        auto second = platform::FileLock::acquire(path);
        second_held = second.has_value();
    });
    ::Sleep(200);
    EXPECT_FALSE(second_held);
    // The bounded form gives up with an error of its own while the first lock is still held. The
    // line after it moves the lock into a scope that ends at once, which releases it and lets the
    // other thread go on.
    EXPECT_EQ(platform::FileLock::acquire_within(path, std::chrono::milliseconds(50)).error(),
              std::errc::timed_out);
    { auto released = std::move(*first); }
    other.join();
    // Read after the join, so the other thread has certainly stored its result.
    EXPECT_TRUE(second_held);
    EXPECT_EQ(platform::FileLock::acquire(m_root).error(), std::errc::is_a_directory);
}

// The Credential Manager.

// Each test uses an entry of its own, as the tests run side by side in one Wine prefix.
class WindowsCredentialManager : public ::testing::Test {
protected:
    // The entry is named after the running test. It is deleted before the test as well as after
    // it, since a run that was broken off may have left it behind.
    void SetUp() override {
        entry = std::string("tavlo.test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        target = L"com.velsaaudio.tavlo/" + platform::path_from_utf8(entry).native();
        ::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
    }
    void TearDown() override { ::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0); }
    std::string entry;
    // The full name in the Credential Manager, prefix included. The tests use it to look at the
    // entry without going through the storage functions.
    std::wstring target;

    // Writes the bytes directly, as another program might. The view carries its own length, so
    // zero bytes in the middle are kept.
    void store_raw(std::string_view bytes) {
        // TargetName is a pointer to writable text, so it gets a copy that can be changed. The
        // cast on the blob serves the same end; CredWriteW merely reads it.
        std::wstring name = target;
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = name.data();
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
        ASSERT_TRUE(::CredWriteW(&credential, 0));
    }
};

TEST_F(WindowsCredentialManager, EntriesAreGenericCredentialsOfTheApplication) {
    // A missing entry is a successful answer without a value. An error is kept for a store that
    // could not be read.
    EXPECT_EQ(storage::read_secure_data({}, entry).value(), std::nullopt);
    ASSERT_TRUE(storage::save_secure_data({}, entry, "6f1c2a9e-0000-4000-8000-00000000abcd"));

    CREDENTIALW* found = nullptr;
    // The system allocates the credential in one block, which CredFree below gives back; nothing
    // in found may be used after that.
    ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found));
    EXPECT_EQ(std::wstring(found->UserName), L"Velsa Tavlo");
    EXPECT_EQ(found->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(found->Flags, 0u);
    // Wine reports every kept credential as CRED_PERSIST_LOCAL_MACHINE, whatever was written.
    EXPECT_NE(found->Persist, static_cast<DWORD>(CRED_PERSIST_SESSION));
    EXPECT_EQ(found->AttributeCount, 0u);
    // The blob has a size and no terminator, so the string is built from both. The comparison also
    // shows that the text is stored as plain bytes and not as UTF-16.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize),
              "6f1c2a9e-0000-4000-8000-00000000abcd");
    ::CredFree(found);

    EXPECT_EQ(storage::read_secure_data({}, entry).value(), "6f1c2a9e-0000-4000-8000-00000000abcd");
    EXPECT_TRUE(storage::remove_secure_data({}, entry));
    // The second removal finds nothing and still succeeds.
    EXPECT_TRUE(storage::remove_secure_data({}, entry));
    EXPECT_EQ(storage::read_secure_data({}, entry).value(), std::nullopt);
}

TEST_F(WindowsCredentialManager, BlobsWrittenByOtherProgramsDecodeByTheirEncoding) {
    // The length is given because the literal would otherwise end at its first zero byte. 61 00 62
    // 00 63 00 is UTF-16 without a byte order mark and must be recognised as such.
    store_raw(std::string("a\0b\0c\0", 6));
    EXPECT_EQ(storage::read_secure_data({}, entry).value(), "abc");
    // FF FE is the little-endian byte order mark. It must not appear in the text, and EB 00
    // becomes the two UTF-8 bytes C3 AB.
    store_raw("\xFF\xFE" + std::string("Z\0o\0\xEB\0", 6));
    EXPECT_EQ(storage::read_secure_data({}, entry).value(), "Zo\xC3\xAB");
    // A line feed at the end makes the read fail; it is not trimmed away to give "line".
    store_raw("line\n");
    auto refused = storage::read_secure_data({}, entry);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("secure_data_encoding: "));
}

TEST(WindowsDeviceId, ANewIdentifierComesFromTheSystemRandomSourceAndIsKept) {
    std::array<std::uint8_t, 16> first{};
    std::array<std::uint8_t, 16> second{};
    ASSERT_TRUE(platform::fill_random(first));
    ASSERT_TRUE(platform::fill_random(second));
    // Two draws of 16 bytes agree by chance once in 2 to the power of 128, so equal ones mean that
    // the source did not fill them.
    EXPECT_NE(first, second);

    // LOCALAPPDATA is pointed at a folder of this test's own, and the stored entry is deleted
    // first, so that the identifier has to be made anew.
    const fs::path root =
        fs::temp_directory_path() / ("tavlo-device-" + std::to_string(::GetCurrentProcessId()));
    ::SetEnvironmentVariableW(L"LOCALAPPDATA", root.c_str());
    ::CredDeleteW(L"com.velsaaudio.tavlo/tavlo.device-id.v1", CRED_TYPE_GENERIC, 0);
    auto id = storage::get_or_create_device_id({});
    ASSERT_TRUE(id) << id.error();
    // A UUID in text is 32 hexadecimal digits and 4 hyphens. Index 14 follows 8 digits, a hyphen,
    // 4 digits and a hyphen: it is the version digit, 4 for a random one.
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '4');
    EXPECT_EQ(storage::read_secure_data({}, storage::device_id_entry_name).value(), *id);
    // The second call has to return the kept identifier and not make another.
    EXPECT_EQ(storage::get_or_create_device_id({}).value(), *id);
    ::CredDeleteW(L"com.velsaaudio.tavlo/tavlo.device-id.v1", CRED_TYPE_GENERIC, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// Child processes with CreateProcessW.

platform::ChildCommand child(std::vector<std::string> arguments) {
    platform::ChildCommand command;
    // Named without a folder, so each of these tests also goes through the program search, which
    // looks beside this executable first.
    command.program = "tavlo-test-child.exe";
    command.arguments = std::move(arguments);
    return command;
}

TEST(WindowsChildProcess, ArgumentsArriveExactlyAsGiven) {
    const std::vector<std::string> arguments = {"plain",
                                                "two words",
                                                "",
                                                "tab\there",
                                                "quote\"inside",
                                                "trailing\\",
                                                "C:\\Program Files\\",
                                                "back\\\\\"slashes",
                                                "Zo\xC3\xAB \xF0\x9F\x8E\xB5",
                                                "/DIR=C:\\Users\\O'Brien\\VST3"};
    std::vector<std::string> with_flag = {"--args"};
    with_flag.insert(with_flag.end(), arguments.begin(), arguments.end());
    auto exit = platform::run_child(child(with_flag));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    std::string expected;
    for (const auto& argument : arguments)
        expected += argument + "\n";
    std::string output = exit->standard_output;
    // Takes out the carriage returns that text output adds on Windows. None of the arguments
    // contains one, so nothing that is being tested gets lost.
    std::erase(output, '\r');
    EXPECT_EQ(output, expected);
}

TEST(WindowsChildProcess, BothOutputsAreDrainedAndTheExitCodeKept) {
    // Two MiB on each stream is more than a pipe holds. A runner that read one stream to its end
    // before the other would leave the child stuck on the full pipe, and both would wait for ever.
    auto exit = platform::run_child(child({"--flood", "2097152", "3"}));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 3);
    EXPECT_EQ(exit->standard_output.size(), 2097152u);
    EXPECT_EQ(exit->standard_error.size(), 2097152u);

    auto failed = platform::run_child(child({"--fail", "Windows said no", "1"}));
    // An exit code other than 0 is a result and not an error: the run succeeded, and the caller
    // judges the code.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_code, 1);
    EXPECT_EQ(failed->standard_error, "Windows said no");
}

TEST(WindowsChildProcess, AProgramLeftRunningWithTheOutputsNeverHoldsTheRunner) {
    // An installer that launches a program of its own, which inherits the captured outputs and
    // sleeps for a minute: the run ends soon after the installer has, with what it wrote.
    const auto started = std::chrono::steady_clock::now();
    auto exit = platform::run_child(child({"--leave-running"}));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    // Well below the minute for which the left program sleeps, yet roomy enough for a slow
    // machine. A runner that waited for the outputs to close would take the full minute.
    EXPECT_LT(took, std::chrono::seconds(30));
    // The child prints the id of the program it left behind, so that it can be ended here and does
    // not outlive the test. If it has already gone, OpenProcess returns null and nothing is left
    // to do.
    const DWORD left_running = static_cast<DWORD>(std::stoul(exit->standard_output));
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, left_running)) {
        ::TerminateProcess(process, 0);
        ::CloseHandle(process);
    }
}

TEST(WindowsChildProcess, TheProgramSearchNeverLooksInTheCurrentFolder) {
    // The executable's folder first, then the system folder.
    auto own = platform::find_program("tavlo-test-child.exe");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->parent_path(), platform::executable_dir());
    auto system = platform::find_program("cmd.exe");
    ASSERT_TRUE(system);
    // Compares the folders themselves and not their spelling, which may differ in case.
    EXPECT_TRUE(fs::equivalent(system->parent_path(), fs::path(L"C:\\windows\\system32")));

    const fs::path folder =
        fs::temp_directory_path() / ("tavlo-cwd-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(folder);
    // A real program under a name that is found nowhere else, so finding it could only mean that
    // the current folder was searched.
    fs::copy_file(*own, folder / "only-here.exe", fs::copy_options::overwrite_existing);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    // Room for the longest value that an environment variable can have, 32767 characters, and its
    // terminator.
    wchar_t saved[32768];
    const DWORD saved_length = ::GetEnvironmentVariableW(L"PATH", saved, 32768);
    ::SetEnvironmentVariableW(L"PATH", L".;;relative\\bin");
    // PATH now holds a dot, an empty entry and a relative folder. Each of them would be resolved
    // against the current folder, where the program lies, so all three must be passed over.
    EXPECT_EQ(platform::find_program("only-here.exe"), std::nullopt);
    platform::ChildCommand only_here;
    only_here.program = "only-here.exe";
    auto missing = platform::run_child(only_here);
    ASSERT_FALSE(missing);
    // Running goes by the same search, and its error is the fixed text for a program that was not
    // found.
    EXPECT_EQ(missing.error(), platform::program_not_found_text);
    ::SetEnvironmentVariableW(L"PATH", std::wstring(saved, saved_length).c_str());
    // Leaves the folder before it is deleted: Windows does not remove the current folder of a
    // running process.
    fs::current_path(before);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The PowerShell forms and the link opener. Each PowerShell child runs for real through the
// stand-in beside this program, which reads its command line as PowerShell does.

// Folder names that end or break a PowerShell literal or run code if they were ever read as script:
// each of PowerShell's five single quotes, a subexpression, a backtick, a statement break, and
// letters beyond ASCII (one outside the Basic Multilingual Plane).
const wchar_t* const hostile_folder_names[] = {
    L"O'Brien",
    L"Bob\u2019s Plugins",
    L"\u2018left\u2018",
    L"low\u201A quote",
    L"\u201Breversed",
    L"x\u2018; New-Item -Path pwned; \u2018",
    L"mixed '\u2019\u2018' and doubled ''",
    L"$(New-Item -Path pwned)",
    L"back`tick `$x",
    L"semi;colon & ampersand",
    L"Zo\u00EB \u97F3\u697D \U0001F3B5",
};

using WindowsPowerShell = ScratchFolder;

TEST_F(WindowsPowerShell, TheRemovalRemovesExactlyTheBundleWhateverItsFolderIsNamed) {
    for (const wchar_t* name : hostile_folder_names) {
        const fs::path folder = m_root / name;
        const fs::path bundle = folder / L"Talvek.vst3";
        fs::create_directories(bundle / "Contents" / "x86_64-win");
        std::ofstream(bundle / "Contents" / "x86_64-win" / "Talvek.vst3") << "plug-in";
        // A second bundle beside the first, which must survive: it would go too if the removal
        // took the parent folder or treated part of the name as a pattern.
        fs::create_directories(folder / "Other.vst3");
        auto removed = installer::run_command(platform::elevated_removal_command(bundle),
                                              "Windows could not remove TALVEK bundles");
        EXPECT_TRUE(removed) << platform::path_to_utf8(folder) << ": " << removed.error();
        EXPECT_FALSE(fs::exists(bundle)) << platform::path_to_utf8(folder);
        EXPECT_TRUE(fs::exists(folder / "Other.vst3")) << platform::path_to_utf8(folder);
    }
    // Two of the folder names carry a command that creates this file. It is looked for once all
    // names have been through, in the current folder, where a relative path would put it.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(WindowsPowerShell, AnElevationThatDoesNotRunToItsEndIsAFailureAndRemovesNothing) {
    // A declined prompt, and a process object without an exit code (Start-Process may hand back
    // one; "exit $null" would end with 0).
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"declined", "Windows could not remove TALVEK bundles: This command cannot be run due to the "
                      "error: The operation was canceled by the user."},
        {L"no-exit-code", "Windows could not remove TALVEK bundles"},
    };
    const fs::path bundle = m_root / "VST3" / "Talvek.vst3";
    fs::create_directories(bundle);
    for (const auto& [elevation, text] : cases) {
        ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_ELEVATION", elevation));
        auto removed = installer::run_command(platform::elevated_removal_command(bundle),
                                              "Windows could not remove TALVEK bundles");
        ::SetEnvironmentVariableW(L"TAVLO_TEST_ELEVATION", nullptr);
        ASSERT_FALSE(removed) << text;
        // Compared in full: with nothing on the error output the text is the bare sentence,
        // without a colon at its end.
        EXPECT_EQ(removed.error(), text);
        EXPECT_TRUE(fs::exists(bundle));
    }
}

TEST_F(WindowsPowerShell, TheDeclinedElevationMessageArrivesInTheUsersLanguage) {
    // PowerShell writes the message in the OEM code page unless the script switches the output to
    // UTF-8: the same script without that statement garbles the umlaut.
    const fs::path bundle = m_root / "VST3" / "Talvek.vst3";
    fs::create_directories(bundle);
    const std::string message = "Dieser Befehl kann aufgrund des folgenden Fehlers nicht ausgef\xC3\xBChrt "
                                "werden: Der Vorgang wurde durch den Benutzer abgebrochen.";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_ELEVATION", L"declined-german"));
    const auto command = platform::elevated_removal_command(bundle);
    auto removed = installer::run_command(command, "Windows could not remove TALVEK bundles");
    // A copy, so that the two runs differ in that one statement alone. The script is the last
    // argument.
    auto without_utf8 = command;
    std::string& script = without_utf8.arguments.back();
    // Kept for a check further down, so that both runs are over and the environment is restored
    // before anything can end the test. The erase depends on it too: cutting that many characters
    // from a script that begins otherwise would break it.
    const bool switched = script.starts_with(platform::powershell_utf8_output);
    if (switched)
        script.erase(0, platform::powershell_utf8_output.size());
    auto garbled = installer::run_command(without_utf8, "Windows could not remove TALVEK bundles");
    ::SetEnvironmentVariableW(L"TAVLO_TEST_ELEVATION", nullptr);
    EXPECT_TRUE(switched);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Windows could not remove TALVEK bundles: " + message);
    ASSERT_FALSE(garbled);
    // The second sentence is plain ASCII and so comes through in either code page. It shows that
    // the message did arrive and that just the umlaut was damaged.
    EXPECT_TRUE(garbled.error().contains("Der Vorgang wurde durch den Benutzer abgebrochen."))
        << garbled.error();
    EXPECT_FALSE(garbled.error().contains("ausgef\xC3\xBChrt")) << garbled.error();
    EXPECT_TRUE(fs::exists(bundle));
}

TEST_F(WindowsPowerShell, TheVersionQueryReadsThePluginFileWhateverItsFolderIsNamed) {
    // The stand-in installer carries ProductVersion 1.5.0.0.
    for (const wchar_t* name : hostile_folder_names) {
        const fs::path plugin = m_root / name / "Talvek.vst3" / "Contents" / "x86_64-win" / "Talvek.vst3";
        fs::create_directories(plugin.parent_path());
        // The plug-in file is a copy of a program that carries version information, as the query
        // reads it from the file itself.
        fs::copy_file(*platform::executable_dir() / "tavlo-installer-standin.exe", plugin);
        settings::TavloSettings settings;
        settings.custom_vst3_enabled = true;
        settings.custom_vst3_directory = platform::path_to_utf8(m_root / name);
        const auto found = installer::detect_installed_formats("velsa.talvek", settings);
        EXPECT_EQ(found.formats, std::vector<std::string>{"VST3"}) << settings.custom_vst3_directory;
        EXPECT_EQ(found.version, "1.5.0") << settings.custom_vst3_directory;
    }
}

TEST(WindowsFolderChooser, TheChosenFolderComesBackAsWrittenWhateverItsName) {
    command::UpdateActivityGate gate;
    for (const wchar_t* name : hostile_folder_names) {
        const std::wstring chosen = std::wstring(L"C:\\Users\\Zo\u00EB\\") + name;
        ASSERT_TRUE(::SetEnvironmentVariableW(L"TAVLO_TEST_CHOSEN_FOLDER", chosen.c_str()));
        auto answer = app::choose_directory(gate);
        ASSERT_TRUE(answer) << answer.error();
        // With value_or, an answer without a folder shows up as a plain mismatch; reading the
        // empty optional directly would be undefined.
        EXPECT_EQ(answer->value_or("(none)"), platform::path_to_utf8(fs::path(chosen)));
    }
    // A cancelled dialog writes nothing.
    ::SetEnvironmentVariableW(L"TAVLO_TEST_CHOSEN_FOLDER", nullptr);
    auto cancelled = app::choose_directory(gate);
    // Cancelling is a successful answer without a folder, so the caller has no error to show.
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_EQ(*cancelled, std::nullopt);
}

TEST(WindowsDesktopCommands, FolderChooserCheckedUpToItsCommandLine) {
    const auto command = platform::folder_chooser_command();
    // The output is switched to UTF-8 before anything is written, so that folder names survive.
    // -STA is needed because Windows Forms dialogs run in a single-threaded apartment. Write adds
    // no line end, so the output is the path and nothing more.
    EXPECT_EQ(platform::windows_command_line(command.program, command.arguments),
              "\"powershell.exe\" -NoProfile -STA -Command \"[Console]::OutputEncoding = New-Object "
              "System.Text.UTF8Encoding $false; Add-Type -AssemblyName System.Windows.Forms; "
              "$d=New-Object System.Windows.Forms.FolderBrowserDialog; if($d.ShowDialog() -eq "
              "'OK'){[Console]::Write($d.SelectedPath)}\"");
    EXPECT_EQ(command.creation_flags, 0x08000000u);
    EXPECT_EQ(command.input, platform::ChildInput::Empty);
}

TEST(WindowsDesktopCommands, LinkOpenerCheckedUpToItsCommandLine) {
    // The blank and the quotes must not split the address: it stays one quoted argument, with a
    // backslash before each quote inside.
    const auto command = platform::link_opener_command("https://velsaaudio.example/a b?q=\"x\"");
    EXPECT_EQ(platform::windows_command_line(command.program, command.arguments),
              "\"rundll32.exe\" url.dll,FileProtocolHandler \"https://velsaaudio.example/a b?q=\\\"x\\\"\"");
    EXPECT_EQ(command.creation_flags, 0u);
}

TEST(WindowsDesktopCommands, ElevatedRemovalCheckedUpToItsCommandLine) {
    const auto command = platform::elevated_removal_command(
        fs::path(L"C:\\Program Files\\Common Files\\VST3\\O\u2019Brien.vst3"));
    EXPECT_EQ(command.program, "powershell.exe");
    EXPECT_EQ(command.creation_flags, 0x08000000u);
    // The removal script itself is checked with the core's tests, and carried out by the stand-in.
    const std::string paths[] = {"C:\\Program Files\\Common Files\\VST3\\O\xE2\x80\x99"
                                 "Brien.vst3"};
    // -EncodedCommand takes Base64 of UTF-16LE text. In that form the path passes through the
    // outer script and a second command line without any quoting, since Base64 has neither blanks
    // nor quotes.
    const std::string encoded = platform::utf16le_base64(platform::powershell_removal_script(paths));
    // The outer script passes on the elevated process's exit code if it is a whole number and
    // otherwise ends with 1. A declined prompt lands in the catch block, which puts the message on
    // the error output.
    EXPECT_EQ(
        platform::windows_command_line(command.program, command.arguments),
        "\"powershell.exe\" -NoProfile -NonInteractive -Command \"[Console]::OutputEncoding = New-Object "
        "System.Text.UTF8Encoding $false; try { $process = Start-Process "
        "-FilePath \\\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\\\" -Verb RunAs "
        "-WindowStyle Hidden -Wait -PassThru -ErrorAction Stop -ArgumentList "
        "@('-NoProfile','-NonInteractive','-EncodedCommand','" +
            encoded +
            "'); if ($process.ExitCode -is [int]) { exit $process.ExitCode }; exit 1 } catch { "
            "[Console]::Error.WriteLine($_.Exception.Message); exit 1 }\"");
    // A command that already asks for elevation has no elevated retry, or a failure could bring up
    // the prompt a second time.
    EXPECT_EQ(platform::elevated_retry_command(command, "C:\\x.vst3"), std::nullopt);
}

using WindowsVersionQuery = ScratchFolder;

TEST_F(WindowsVersionQuery, DetectionReadsTheProductVersionOfThePluginFile) {
    // The path is a literal of the script, and nothing follows the script: PowerShell would read
    // anything after it as more script.
    const auto command = platform::version_query_command(fs::path(L"C:\\VST3\\Zo\u00EB\u2019s.vst3"));
    // The typographic quote, E2 80 99, appears twice in the result. PowerShell lets it close a
    // literal like a straight quote, so it has to be doubled in the same way.
    EXPECT_EQ(platform::windows_command_line(command.program, command.arguments),
              "\"powershell.exe\" -NoProfile -NonInteractive -Command \"[Console]::OutputEncoding = "
              "New-Object System.Text.UTF8Encoding $false; (Get-Item -LiteralPath "
              "'C:\\VST3\\Zo\xC3\xAB\xE2\x80\x99\xE2\x80\x99s.vst3' -Force).VersionInfo.ProductVersion\"");
    EXPECT_EQ(command.creation_flags, 0x08000000u);

    // The stand-in installer carries ProductVersion 1.5.0.0; the PowerShell stand-in beside this
    // program reads it with GetFileVersionInfoW.
    const fs::path plugin = m_root / "Talvek.vst3" / "Contents" / "x86_64-win" / "Talvek.vst3";
    fs::create_directories(plugin.parent_path());
    fs::copy_file(*platform::executable_dir() / "tavlo-installer-standin.exe", plugin);
    settings::TavloSettings settings;
    settings.custom_vst3_enabled = true;
    // Blanks around the folder, as a user might paste them, must be trimmed before the path is
    // used.
    settings.custom_vst3_directory = "  " + platform::path_to_utf8(m_root) + " ";
    const auto found = installer::detect_installed_formats("velsa.talvek", settings);
    EXPECT_EQ(found.formats, std::vector<std::string>{"VST3"});
    EXPECT_EQ(found.version, "1.5.0");
    // No plug-in file of this product exists in the folder, so no format may be reported for it.
    EXPECT_EQ(installer::detect_installed_formats("velsa.virdona", settings).formats.size(), 0u);

    // A hidden plug-in file, which Get-Item finds only when forced, still answers its version.
    ASSERT_TRUE(::SetFileAttributesW(plugin.c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(installer::detect_installed_formats("velsa.talvek", settings).version, "1.5.0");
}

// LoadLibraryExW of the update library.

TEST(WindowsDynamicLibrary, TheUpdateLibraryLoadsWithItsFunctions) {
    EXPECT_STREQ(platform::update_library_file_name, "WinSparkle.dll");
    void* library = platform::load_library(platform::path_from_utf8(TAVLO_UPDATE_STUB_DLL));
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform::library_function(library, "win_sparkle_init"), nullptr);
    EXPECT_NE(platform::library_function(library, "win_sparkle_set_can_shutdown_callback"), nullptr);
    // A function that the library lacks gives null and no error, so a caller has to test each
    // pointer before using it.
    EXPECT_EQ(platform::library_function(library, "win_sparkle_not_a_function"), nullptr);
    EXPECT_EQ(platform::load_library(platform::path_from_utf8("C:\\missing\\WinSparkle.dll")), nullptr);
}

// CreateThread with a chosen stack: the 8 MiB the application's configuration is built in, where a
// thread of the system's default size has 1 MiB.

TEST(WindowsStackThread, TheWorkRunsOnAThreadWithTheStackAskedFor) {
    constexpr std::size_t size = 8 * 1024 * 1024;
    DWORD caller = ::GetCurrentThreadId();
    // Starts as the caller's own id, so the comparison below fails if the work does not run, and
    // also if it runs on the calling thread.
    DWORD runner = caller;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    // The work writes to local variables by reference and they are read right after the call, so
    // the call may return only once the thread has finished.
    auto ran = platform::run_with_stack(size, [&] {
        runner = ::GetCurrentThreadId();
        ::GetCurrentThreadStackLimits(&low, &high);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(runner, caller);
    // At least, not exactly: the system may round the reserved size up. If the work had not run,
    // both limits would still be 0 and the check would fail.
    EXPECT_GE(high - low, size);
}

} // namespace
} // namespace tavlo
