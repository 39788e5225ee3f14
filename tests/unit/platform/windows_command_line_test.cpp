// Tests of the Windows command-line quoting: fixed cases and a round trip through the C runtime's
// splitting rule.
#include <gtest/gtest.h>

#include "platform/windows_command_line.hpp"

namespace tavlo::platform {
namespace {

// The Microsoft C runtime's splitting of one argument list (the program is split off first and
// ends at its closing quote): 2n backslashes before a quote give n and the quote toggles quoting;
// 2n+1 give n and a literal quote; backslashes elsewhere are literal.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> arguments;
    size_t i = 0;
    for (;;) {
        // Blanks between arguments are skipped here, so blanks at the end of the line add no empty
        // argument.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == line.size())
            return arguments;
        // Reached at a non-blank character, so a bare pair of quotes still produces an argument,
        // an empty one.
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            // A run of backslashes is counted before anything is appended, because its meaning
            // depends on whether a quote follows.
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give one backslash (3 / 2) and, as 3 is odd, a
                // literal quote. Two and a quote also give one backslash, but the quote then opens
                // or closes quoting.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    // Inside quotes a doubled quote stands for one literal quote and quoting stays
                    // on. This step passes the first of the pair, the shared step below the
                    // second.
                    argument += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // Tested again because the run of backslashes may have ended at a blank or at the
                // end of the line, where the argument stops.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

TEST(WindowsCommandLine, QuotesArgumentsByTheRuntimeRule) {
    // Backslashes are doubled just where a quote follows. `C:\my dir\` needs quotes for its blank,
    // so its last backslash would otherwise escape the closing one; `C:\dir\` needs none and stays
    // as it is. In `a\"b` the one backslash becomes two, and a third escapes the quote.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\Program Files\\Common Files\\VST3", "\"C:\\Program Files\\Common Files\\VST3\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "a\\\\\\\"b"},
        {"a\\\\b", "a\\\\b"},
        {"\"", "\\\""},
        {"/DIR=C:\\Program Files\\Common Files\\VST3", "\"/DIR=C:\\Program Files\\Common Files\\VST3\""},
        {"ünïcode", "ünïcode"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
}

TEST(WindowsCommandLine, ProgramIsQuotedAsGivenAndArgumentsFollowAfterOneBlank) {
    const std::vector<std::string> arguments = {"-NoProfile", "", "a b"};
    EXPECT_EQ(windows_command_line("powershell.exe", arguments),
              "\"powershell.exe\" -NoProfile \"\" \"a b\"");
    // With no arguments the line ends at the program's closing quote, without a trailing blank.
    EXPECT_EQ(windows_command_line("C:\\x\\setup.exe", {}), "\"C:\\x\\setup.exe\"");
}

TEST(WindowsCommandLine, EveryArgumentSurvivesTheRoundTrip) {
    const std::vector<std::string> arguments = {
        "",
        " ",
        "\\",
        "\\\\",
        "\"",
        "\\\"",
        "\"\"",
        "a\\",
        "a b\\",
        "a b\\\\",
        "x\\\\\"y",
        "\t",
        "trailing quote\"",
        "\\\\server\\share\\",
        "$p=$args[0]; (Get-Item -LiteralPath $p)",
        "end\\\\\\",
    };
    const std::string line = windows_command_line("prog.exe", arguments);
    const std::string prefix = "\"prog.exe\" ";
    ASSERT_TRUE(line.starts_with(prefix));
    // The prefix is cut off first, as the splitter handles just the argument list. The first
    // argument is empty, so a writer that dropped it would shift the whole list.
    EXPECT_EQ(split_arguments(std::string_view(line).substr(prefix.size())), arguments);
}

} // namespace
} // namespace tavlo::platform
