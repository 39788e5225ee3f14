// The command line that Windows hands a child, quoted for the Microsoft C runtime's splitting rule.
#include "platform/windows_command_line.hpp"

namespace tavlo::platform {

std::string quote_windows_argument(std::string_view argument) {
    const bool enclose = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    out.reserve(argument.size() + 2);
    if (enclose)
        out += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes directly before a quote are escapes, so each of them is doubled and the
            // quote itself gets one more.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes only matter when the closing quote follows them.
    out.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose)
        out += '"';
    return out;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
    std::string line;
    line += '"';
    line += program;
    line += '"';
    for (const auto& argument : arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

} // namespace tavlo::platform
