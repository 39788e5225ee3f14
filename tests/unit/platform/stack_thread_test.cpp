// Tests of the thread with a stack of a chosen size.
#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

#include "platform/stack_thread.hpp"

namespace tavlo::platform {
namespace {

TEST(StackThread, TheWorkRunsOnAThreadWithTheStackAskedFor) {
    // Larger than the usual default of 8 MiB, so a size that was not passed on shows.
    constexpr std::size_t size = 24 * 1024 * 1024;
    auto caller = std::this_thread::get_id();
    auto runner = caller;
    std::size_t stack = 0;
    auto ran = run_with_stack(size, [&] {
        runner = std::this_thread::get_id();
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(runner, caller);
    EXPECT_GE(stack, size);
}

} // namespace
} // namespace tavlo::platform
