// A thread with a stack of a chosen size on Windows: CreateThread with the size reserved.
#include "platform/stack_thread.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"

namespace tavlo::platform {

namespace {

DWORD WINAPI run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

} // namespace

Status run_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    // The size is reserved, not committed: the pages are committed as the stack grows into them.
    Handle thread(::CreateThread(nullptr, stack_size, run_work,
                                 const_cast<void*>(static_cast<const void*>(&work)),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread)
        return failure(system_error_text(last_system_error()));
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

} // namespace tavlo::platform
