// The one way the window reports that it cannot be set up: a message box and a line on standard error.
#pragma once

#include <string_view>

namespace tavlo::shell {

// Writes "Failed to setup app: {sentence}" to standard error, shows the sentence in a message box
// (a GUI program has no console, so the box is all a user sees) and ends the process with 1.
[[noreturn]] void fail_setup(std::string_view sentence);

// Shows the message box of a failure alone, for failures that have written their own line already.
void show_failure_box(std::string_view sentence);

} // namespace tavlo::shell
