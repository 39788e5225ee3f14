// The update activity gate with a hand-driven monotonic clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "command/update_activity_gate.hpp"

using namespace std::chrono_literals;
using tavlo::command::OperationGuard;
using tavlo::command::UpdateActivityGate;

namespace {

// A clock that only moves when the test says so.
struct ManualClock {
    std::atomic<std::chrono::steady_clock::rep> ticks{1'000'000'000};
    UpdateActivityGate::Clock as_clock() {
        return [this] {
            return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load()));
        };
    }
    void advance(std::chrono::nanoseconds by) { ticks += by.count(); }
    // Stands for a reading taken before another thread's activity was recorded.
    void set_back(std::chrono::nanoseconds by) { ticks -= by.count(); }
};

class GateTest : public ::testing::Test {
protected:
    ManualClock clock;
    UpdateActivityGate gate{clock.as_clock()};

    void go_idle() {
        gate.set_frontend_busy(false);
        clock.advance(2s);
    }
};

} // namespace

TEST_F(GateTest, StartsBusySoNoUpdateBeforeThePageReportsIdle) {
    clock.advance(10s);
    EXPECT_FALSE(gate.may_update_now(false));
    EXPECT_FALSE(gate.may_update_now(true));
}

TEST_F(GateTest, CountsTwoWholeSecondsFromTheLastActivity) {
    gate.set_frontend_busy(false);
    clock.advance(1999ms);
    EXPECT_FALSE(gate.may_update_now(false));
    clock.advance(1ms);
    EXPECT_TRUE(gate.may_update_now(false));
    // A busy report resets the wait too, and busy blocks on its own.
    gate.set_frontend_busy(true);
    gate.set_frontend_busy(false);
    clock.advance(1s);
    EXPECT_FALSE(gate.may_update_now(false));
    clock.advance(1s);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, RunningOperationsBlockAndTheirEndRestartsTheWait) {
    go_idle();
    {
        auto guard = gate.begin_operation();
        ASSERT_TRUE(guard);
        clock.advance(60s);
        EXPECT_FALSE(gate.may_update_now(false));
        EXPECT_FALSE(gate.may_update_now(true));
    }
    EXPECT_EQ(gate.running_operations(), 0u);
    clock.advance(1999ms);
    EXPECT_FALSE(gate.may_update_now(false));
    clock.advance(1ms);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, AnAllowedInstallMarksTheUpdateInProgressUntilCleared) {
    go_idle();
    ASSERT_TRUE(gate.may_update_now(true));
    auto refused = gate.begin_operation();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.");
    EXPECT_EQ(gate.running_operations(), 0u);
    EXPECT_FALSE(gate.may_update_now(false));
    EXPECT_TRUE(gate.may_update_now(true));

    gate.clear_update_in_progress();
    EXPECT_TRUE(gate.begin_operation());
    clock.advance(2s);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, ALaterActivityThanTheReadingCountsAsNoIdleTime) {
    // may_update_now reads the clock before it takes the lock, so an activity recorded in between
    // lies after the reading: 100 s before the activity must count as no idle time, not as 100 s.
    clock.advance(200s);
    gate.set_frontend_busy(false);
    clock.set_back(100s);
    EXPECT_FALSE(gate.may_update_now(false));
    EXPECT_FALSE(gate.may_update_now(true));
    clock.advance(101s);
    EXPECT_FALSE(gate.may_update_now(false)) << "one second after the activity";
    clock.advance(1s);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, GuardsMovedAcrossThreadsAreReleasedOnce) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        auto guard = gate.begin_operation();
        ASSERT_TRUE(guard);
        threads.emplace_back([g = std::move(*guard)]() mutable {
            OperationGuard moved = std::move(g);
            moved.release();
            moved.release();
        });
    }
    // Operations started and ended from many threads at once.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this] {
            for (int k = 0; k < 200; ++k) {
                auto guard = gate.begin_operation();
                (void)gate.may_update_now(false);
                gate.set_frontend_busy(k % 2 == 0);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(gate.running_operations(), 0u);
}

TEST_F(GateTest, AnAbandonedTaskReleasesItsGuard) {
    {
        auto task = std::make_shared<std::optional<OperationGuard>>();
        auto guard = gate.begin_operation();
        ASSERT_TRUE(guard);
        task->emplace(std::move(*guard));
        EXPECT_EQ(gate.running_operations(), 1u);
    } // the task's state is dropped without running to its end
    EXPECT_EQ(gate.running_operations(), 0u);
}
