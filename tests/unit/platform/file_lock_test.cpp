// Tests of the lock file shared by processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "platform/file_lock.hpp"
#include "unit/platform/script_files.hpp"

namespace tavlo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks mutual exclusion through a lock file: a held lock keeps a second holder out, a bounded
// wait ends with a timeout, and a path that is no plain file is refused. Each test works in its
// own temporary folder, so lock names do not collide. A lock is released by assigning an error to
// the expected value that owns it, which destroys the held lock.
TEST(FileLock, HoldersExcludeEachOtherUntilReleased) {
    TempDir dir;
    auto path = dir.path() / "state.lock";
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(fs::is_regular_file(path));

    std::atomic<bool> second_held = false;
    std::thread waiter([&] {
        auto second = FileLock::acquire(path);
        second_held = second.has_value();
    });
    // Gives the waiter time to reach the lock. A late start of the thread cannot make the next
    // check fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second_held);
    // The release must come before the join: the waiter blocks until the lock is free.
    first = std::unexpected(std::error_code());
    waiter.join();
    EXPECT_TRUE(second_held);
    // The file stays for the next holder.
    EXPECT_TRUE(fs::exists(path));
}

TEST(FileLock, ABoundedWaitGivesUpOnAHolderThatStays) {
    TempDir dir;
    auto path = dir.path() / "device.lock";
    auto first = FileLock::acquire(path);
    ASSERT_TRUE(first) << first.error().message();
    auto refused = FileLock::acquire_within(path, std::chrono::milliseconds(50));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::timed_out);
    first = std::unexpected(std::error_code());
    EXPECT_TRUE(FileLock::acquire_within(path, std::chrono::milliseconds(50)));
    // A folder cannot serve as the lock file, even with no holder in the way.
    EXPECT_FALSE(FileLock::acquire_within(dir.path(), std::chrono::milliseconds(50)));
}

TEST(FileLock, RefusesAnythingButAPlainFileWithoutWaiting) {
    TempDir dir;
    auto fifo = dir.path() / "fifo.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FileLock::acquire(fifo));
    auto link = dir.path() / "link.lock";
    fs::create_symlink(dir.path() / "elsewhere", link);
    EXPECT_FALSE(FileLock::acquire(link));
    // The link dangles, so following it while creating the lock file would have made the target
    // appear.
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    EXPECT_FALSE(FileLock::acquire(dir.path() / "no-folder" / "x.lock"));
}

} // namespace
} // namespace tavlo::platform
