// The command line that Windows hands a child, quoted so the Microsoft C runtime splits it back into
// exactly the arguments the caller gave.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavlo::platform {

// One argument quoted for the C runtime's splitting rule: enclosed in double quotes when empty or
// holding a blank or a tab; a double quote is escaped with a backslash and the backslashes before it
// are doubled; inside quotes, trailing backslashes are doubled before the closing quote.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument);

// The program enclosed in double quotes as given, then each quoted argument after one blank.
[[nodiscard]] std::string windows_command_line(std::string_view program,
                                               std::span<const std::string> arguments);

} // namespace tavlo::platform
