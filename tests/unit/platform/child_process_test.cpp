// Tests of the child process runner: argument passing, captured streams, program search, failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "unit/platform/script_files.hpp"

namespace tavlo::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

ChildCommand shell(std::string script, std::vector<std::string> arguments = {}) {
    ChildCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", std::move(script), "sh"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return command;
}

TEST(ChildProcess, PassesEveryArgumentUnchangedAndCapturesBothStreams) {
    auto exit = run_child(shell("for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf 'err' >&2; exit 3",
                                {"", "two words", "quote\"d", "back\\slash", "ünï"}));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 3);
    EXPECT_EQ(exit->standard_output, "[][two words][quote\"d][back\\slash][ünï]");
    EXPECT_EQ(exit->standard_error, "err");
}

TEST(ChildProcess, DrainsBothStreamsSideBySide) {
    // Far more than a pipe holds, on standard error first: a reader that waited for standard
    // output to end first would never return.
    constexpr size_t size = 4 << 20;
    auto exit = run_child(shell("head -c 4194304 /dev/zero >&2; head -c 4194304 /dev/zero; exit 0"));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    EXPECT_EQ(exit->standard_output.size(), size);
    EXPECT_EQ(exit->standard_error.size(), size);
}

TEST(ChildProcess, AProgramLeftRunningWithTheStreamsNeverHoldsTheRunner) {
    // An installer that launches a program of its own, which inherits the captured streams and
    // sleeps for a minute: the run ends soon after the installer has, with what it wrote.
    const auto started = std::chrono::steady_clock::now();
    auto exit = run_child(shell("sleep 60 & echo $!; echo left running >&2; exit 0"));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    EXPECT_EQ(exit->standard_error, "left running\n");
    EXPECT_LT(took, std::chrono::seconds(30));
    ::kill(static_cast<pid_t>(std::stol(exit->standard_output)), SIGKILL);
}

TEST(ChildProcess, AProgramLeftRunningMayStillWriteAfterTheRun) {
    // The launched program writes only after the run has ended: its write must not meet a closed
    // pipe, which would end it before it leaves its mark.
    TempDir folder;
    const fs::path mark = folder.path() / "mark";
    auto exit = run_child(
        shell("(sleep 3; echo still here; echo still here >&2; : > '" + mark.string() + "') & exit 0"));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    for (int waited = 0; waited < 150 && !fs::exists(mark); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(mark));
}

TEST(ChildProcess, StandardInputIsEmpty) {
    auto exit = run_child(shell("wc -c"));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->standard_output, "0\n");
}

TEST(ChildProcess, ChildEndedBySignalNeverCountsAsSuccess) {
    auto exit = run_child(shell("kill -9 $$"));
    ASSERT_TRUE(exit) << exit.error();
    EXPECT_EQ(exit->exit_code, 128 + 9);
}

TEST(ChildProcess, BareNameIsFoundOnPathButNeverInTheCurrentFolder) {
    TempDir on_path;
    TempDir current;
    testing::write_script(on_path, "tavlo-test-probe", "echo from-path");
    testing::write_script(current, "tavlo-test-cwd-only", "echo from-cwd");
    const fs::path previous = fs::current_path();
    fs::current_path(current.path());
    {
        // Empty and relative entries would name the current folder; they are skipped.
        ScopedEnv path("PATH", ":.:relative:" + on_path.path().string() + ":/usr/bin:/bin");
        ChildCommand probe;
        probe.program = "tavlo-test-probe";
        auto found = run_child(probe);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->standard_output, "from-path\n");

        ChildCommand cwd_only;
        cwd_only.program = "tavlo-test-cwd-only";
        auto missing = run_child(cwd_only);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), "program not found");

        // A name with a folder part is used as given, relative to the current folder.
        cwd_only.program = "./tavlo-test-cwd-only";
        auto direct = run_child(cwd_only);
        ASSERT_TRUE(direct) << direct.error();
        EXPECT_EQ(direct->standard_output, "from-cwd\n");
    }
    fs::current_path(previous);
}

TEST(ChildProcess, ProgramThatCannotStartFailsWithTheSystemText) {
    TempDir folder;
    ChildCommand command;
    command.program =
        testing::write_script(folder, "not-executable", "exit 0", fs::perms::owner_read).string();
    auto exit = run_child(command);
    ASSERT_FALSE(exit);
    EXPECT_EQ(exit.error(), "Permission denied");

    command.program = (folder.path() / "absent").string();
    exit = run_child(command);
    ASSERT_FALSE(exit);
    EXPECT_EQ(exit.error(), "No such file or directory");

    command.program = "tavlo-no-such-program";
    exit = run_child(command);
    ASSERT_FALSE(exit);
    EXPECT_EQ(exit.error(), "program not found");
}

} // namespace
} // namespace tavlo::platform
