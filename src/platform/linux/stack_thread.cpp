// A thread with a stack of a chosen size on Linux: POSIX threads with a stack size attribute.
#include "platform/stack_thread.hpp"

#include <cstring>
#include <pthread.h>

namespace tavlo::platform {

namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

} // namespace

Status run_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    int created =
        pthread_create(&thread, &attributes, run_work, const_cast<void*>(static_cast<const void*>(&work)));
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return failure(std::strerror(created));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace tavlo::platform
