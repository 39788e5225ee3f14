// Tests of run_command: the texts of every way a child can fail.
#include <gtest/gtest.h>

#include "installer/run_command.hpp"

namespace tavlo::installer {
namespace {

// Runs real /bin/sh children through run_command and compares the whole error text. A child that
// ran and failed is described by what it wrote to its error stream, a program that never started
// by the reason the start failed; both follow the same label.
platform::ChildCommand shell(std::string script) {
    platform::ChildCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", std::move(script)};
    // The caller's own stream settings do not stop the capture.
    command.error = platform::ChildOutput::Inherit;
    return command;
}

constexpr std::string_view label = "Windows could not install TALVEK";

TEST(RunCommand, FailureTextsStartWithTheLabel) {
    // Blank error output gives the label alone, without a colon. Otherwise the text is trimmed at
    // both ends but keeps inner line breaks, standard output is left out, and each invalid byte
    // becomes one U+FFFD, so \377\376 gives two. A child ended by a signal is reported like one
    // that exits with a failure code.
    const std::pair<std::string, std::string> cases[] = {
        {"exit 1", "Windows could not install TALVEK"},
        {"printf ' \\n\\r\\n\\t ' >&2; exit 1", "Windows could not install TALVEK"},
        {"echo 'Disk full' >&2; echo ignored; exit 2", "Windows could not install TALVEK: Disk full"},
        {"printf '  two\\nlines \\n' >&2; exit 5", "Windows could not install TALVEK: two\nlines"},
        {"printf 'bad \\377\\376 bytes\\n' >&2; exit 1",
         "Windows could not install TALVEK: bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
        {"echo 'killed' >&2; kill -9 $$", "Windows could not install TALVEK: killed"},
    };
    for (const auto& [script, text] : cases) {
        auto result = run_command(shell(script), label);
        ASSERT_FALSE(result) << script;
        EXPECT_EQ(result.error(), text) << script;
    }
}

TEST(RunCommand, ExitCodeZeroIsSuccessWhateverWasWritten) {
    EXPECT_TRUE(run_command(shell("echo warning >&2; echo out; exit 0"), label));
}

TEST(RunCommand, StartFailuresCarryTheLabel) {
    platform::ChildCommand missing;
    missing.program = "tavlo-no-such-installer";
    auto result = run_command(missing, label);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Windows could not install TALVEK: program not found");

    // A program given as a path fails with the system's own error text, unlike the bare name
    // above.
    missing.program = "/nonexistent/setup.exe";
    result = run_command(missing, label);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Windows could not install TALVEK: No such file or directory");
}

} // namespace
} // namespace tavlo::installer
