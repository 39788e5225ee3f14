// Running one piece of work on a thread of its own with a stack of a chosen size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result/result.hpp"

namespace tavlo::platform {

// Runs `work` on a new thread whose stack holds `stack_size` bytes and waits until it ends. Fails,
// with the system's text alone, when the thread cannot be started; `work` has not run then.
[[nodiscard]] Status run_with_stack(std::size_t stack_size, const std::function<void()>& work);

} // namespace tavlo::platform
