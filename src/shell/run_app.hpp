// The whole start-up of the windowed program and its run loop.
#pragma once

namespace tavlo::shell {

// Creates the HTTPS client, the state, the configuration (on its own 8 MiB thread) and the shell, then
// runs the event loop. Answers the process exit code: 101 for a fatal start-up failure, 0 for a
// second start, otherwise the code the application exited with.
[[nodiscard]] int run_app(int argc, char** argv);

} // namespace tavlo::shell
