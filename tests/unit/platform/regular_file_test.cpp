// Tests of the bounded regular-file reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.hpp"
#include "unit/platform/script_files.hpp"

namespace tavlo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Checks a reader that returns a file's whole text, provided it is a regular file no longer than a
// given limit. The first test builds one path of each kind in a temporary folder and runs them
// through a table of limits and outcomes. The second opens an empty file, lets it grow and reads
// through the old handle, so the size seen at the open is out of date.
struct ReadCase {
    const char* name;
    fs::path path;
    std::size_t limit;
    // Holds either the text or the error code, so one comparison checks successes and refusals
    // alike.
    std::expected<std::string, std::error_code> expected;
};

std::unexpected<std::error_code> refused(std::errc code) {
    return std::unexpected(std::make_error_code(code));
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesUpToTheLimit) {
    TempDir dir;
    auto three = write_file(dir, "three", "abc");
    auto empty = write_file(dir, "empty", "");
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto zero = dir.path() / "zero";
    // This device yields bytes without end, so following the link and reading on would not finish.
    fs::create_symlink("/dev/zero", zero);
    auto link = dir.path() / "link";
    fs::create_symlink(three, link);
    // A sparse file of 2 GiB: refused from its size alone, not after reading it.
    auto sparse = dir.path() / "sparse";
    write_file(dir, "sparse", "");
    // The wide type matters: 2 shifted by 30 is 2147483648, one more than a 32-bit int can hold.
    fs::resize_file(sparse, std::uintmax_t{2} << 30);

    const ReadCase cases[] = {
        {"within the limit", three, 4, "abc"},
        {"exactly the limit", three, 3, "abc"},
        {"one byte beyond", three, 2, refused(std::errc::file_too_large)},
        {"empty file, no room", empty, 0, ""},
        {"link to a regular file", link, 3, "abc"},
        {"missing", dir.path() / "missing", 10, refused(std::errc::no_such_file_or_directory)},
        {"folder", dir.path(), 10, refused(std::errc::is_a_directory)},
        // No writer ever opens the FIFO: a blocking open would wait for ever.
        {"FIFO", fifo, 10, refused(std::errc::invalid_argument)},
        {"link to /dev/zero", zero, 10, refused(std::errc::invalid_argument)},
        {"huge sparse file", sparse, 1 << 20, refused(std::errc::file_too_large)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_regular_file(c.path, c.limit), c.expected) << c.name;
}

TEST(ReadRegularFile, AFileThatGrowsAfterTheOpenIsStillBounded) {
    TempDir dir;
    auto file = write_file(dir, "growing", "");
    auto opened = RegularFile::open(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 0u);
    // Truncates and rewrites the same file, so the handle opened above sees the new bytes.
    write_file(dir, "growing", std::string(300 * 1024, 'x'));
    // Read from the open handle: the size claimed at the open is no promise.
    std::string buffer(10, '\0');
    // Offset 306176 leaves 1024 of the 307200 bytes, so the ten-byte buffer is filled completely.
    auto got = opened->read_at(299 * 1024, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 10u);
    EXPECT_EQ(buffer, std::string(10, 'x'));
    EXPECT_EQ(read_regular_file(file, 300 * 1024)->size(), 300u * 1024);
    EXPECT_EQ(read_regular_file(file, 300 * 1024 - 1), refused(std::errc::file_too_large));
}

} // namespace
} // namespace tavlo::platform
