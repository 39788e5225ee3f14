// Runs a prepared child to its end; exit code 0 is success, every failure one text led by a label.
#pragma once

#include <string_view>

#include "platform/child_process.hpp"
#include "result/result.hpp"

namespace tavlo::installer {

// Captures the child's standard output and standard error (the command's own stream settings for
// them are replaced); its standard input stays as the command says (empty by default). Failures:
// "{label}: program not found", "{label}: {system text}", "{label}: {trimmed standard error}" or
// "{label}" alone when a failing child wrote nothing but blanks to standard error.
[[nodiscard]] Status run_command(const platform::ChildCommand& command, std::string_view label);

} // namespace tavlo::installer
