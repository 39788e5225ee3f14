// Starting a child program from a program name and an argument vector, and waiting for its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tavlo::platform {

// The failure text when a program given by bare name is found by the program search nowhere.
inline constexpr const char* program_not_found_text = "program not found";

// What happens to one output stream of the child.
enum class ChildOutput {
    // Read into memory; both captured streams are drained side by side until they end.
    Capture,
    // The child writes to the application's own stream.
    Inherit,
    // The child's stream goes to the application's standard error (keeps standard output, which a
    // harness may use as its protocol channel, free of the child's text).
    ToStandardError,
};

// Where the child's standard input comes from.
enum class ChildInput {
    // An empty stream: the child reads end of file at once.
    Empty,
    Inherit,
};

// A child process prepared by the caller.
struct ChildCommand {
    // A bare name (no folder part) is searched for; a name with a folder part is used unchanged.
    std::string program;
    std::vector<std::string> arguments;
    // Windows process creation flags (such as CREATE_NO_WINDOW); no meaning on Linux.
    std::uint32_t creation_flags = 0;
    ChildInput input = ChildInput::Empty;
    ChildOutput output = ChildOutput::Capture;
    ChildOutput error = ChildOutput::Capture;
};

inline constexpr std::uint32_t create_no_window = 0x08000000;

// How a child ended and what it wrote to its captured streams.
struct ChildExit {
    // The exit status; a child ended by a signal counts as 128 plus the signal number, never 0.
    int exit_code = 0;
    std::string standard_output;
    std::string standard_error;
};

// Runs the child to its end. Fails with "program not found" when the program search finds nothing,
// and with the system's error text when the child cannot be started, read or waited for.
[[nodiscard]] Result<ChildExit> run_child(const ChildCommand& command);

// Starts the child and returns at once; nobody waits for it. Streams set to Capture go to standard
// error instead. Fails like run_child when the child cannot be started.
[[nodiscard]] Status start_child(const ChildCommand& command);

// The program search: a name with a folder part is returned unchanged; a bare name is looked for in
// the folder of the running executable, then in the absolute folders of PATH (never the current
// folder, so empty and relative PATH entries are skipped). Nothing when no executable file is found.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view program);

} // namespace tavlo::platform
