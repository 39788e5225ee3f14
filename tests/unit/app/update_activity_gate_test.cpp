// The update activity gate with a hand-driven monotonic clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/update_activity_gate.hpp"

using namespace std::chrono_literals;
using tavlo::app::OperationGuard;
using tavlo::app::UpdateActivityGate;

namespace {

// A clock that only moves when the test says so.
struct ManualClock {
    // Atomic because the many-thread test lets several threads read the clock through the gate.
    std::atomic<std::chrono::steady_clock::rep> ticks{1'000'000'000};
    UpdateActivityGate::Clock as_clock() {
        // The function keeps a pointer to this object, so the clock must stay in place and outlive
        // the gate that uses it.
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); };
    }
    // Nanoseconds are added to raw ticks, which is right where steady_clock counts in nanoseconds,
    // as the common standard libraries do.
    void advance(std::chrono::nanoseconds by) { ticks += by.count(); }
};

class GateTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Declared after the clock, so it is built later and destroyed earlier than the clock it
    // reads.
    UpdateActivityGate gate{clock.as_clock()};

    // The idle report itself counts as activity, so the two seconds have to pass after it, not
    // before.
    void go_idle() {
        gate.set_frontend_busy(false);
        clock.advance(2s);
    }
};

} // namespace

TEST_F(GateTest, StartsBusySoNoUpdateBeforeThePageReportsIdle) {
    // Ten seconds would satisfy the wait, so the refusals can only come from the initial busy
    // state.
    clock.advance(10s);
    EXPECT_FALSE(gate.may_update_now(false));
    EXPECT_FALSE(gate.may_update_now(true));
}

TEST_F(GateTest, CountsTwoWholeSecondsFromTheLastActivity) {
    gate.set_frontend_busy(false);
    clock.advance(1999ms);
    EXPECT_FALSE(gate.may_update_now(false));
    // The limit is inclusive: 1999 ms is refused, 2000 ms is enough.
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
        // Far beyond the two seconds, so it is the live guard that blocks.
        clock.advance(60s);
        EXPECT_FALSE(gate.may_update_now(false));
        EXPECT_FALSE(gate.may_update_now(true));
    }
    EXPECT_EQ(gate.running_operations(), 0u);
    // The 60 seconds spent inside the operation do not count; the wait starts anew when the guard
    // ends.
    clock.advance(1999ms);
    EXPECT_FALSE(gate.may_update_now(false));
    clock.advance(1ms);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, AnAllowedInstallMarksTheUpdateInProgressUntilCleared) {
    go_idle();
    // With true, a positive answer also marks the update as in progress, which is what refuses the
    // next operation.
    ASSERT_TRUE(gate.may_update_now(true));
    auto refused = gate.begin_operation();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.");
    EXPECT_EQ(gate.running_operations(), 0u);
    EXPECT_FALSE(gate.may_update_now(false));
    // While the mark is set, a plain question is answered no, but the install form still gets yes.
    EXPECT_TRUE(gate.may_update_now(true));

    gate.clear_update_in_progress();
    // The guard is a temporary that ends within this statement; its end is activity, hence the
    // fresh two seconds below.
    EXPECT_TRUE(gate.begin_operation());
    clock.advance(2s);
    EXPECT_TRUE(gate.may_update_now(false));
}

TEST_F(GateTest, ALaterActivityThanTheReadingCountsAsNoIdleTime) {
    go_idle();
    // The clock reading used by may_update_now is earlier than a concurrent activity.
    std::atomic<int> calls = 0;
    // Only the third reading gives 0 s. Construction and the idle report must therefore take one
    // reading each, leaving the third for may_update_now, whose idle time would come out as minus
    // 100 s.
    UpdateActivityGate racing([&]() {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(calls++ == 2 ? 0 : 100));
    });
    racing.set_frontend_busy(false); // last activity at 100 s
    EXPECT_FALSE(racing.may_update_now(false)); // reading at 0 s: counts as zero
}

TEST_F(GateTest, GuardsMovedAcrossThreadsAreReleasedOnce) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        auto guard = gate.begin_operation();
        ASSERT_TRUE(guard);
        // The lambda is mutable so that the guard can be moved out of it. Neither the emptied
        // guards nor the second release may lower the count again.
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
                // The update question is asked with false only, so it never sets the mark that
                // would refuse operations here.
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
        // One, not two: the guard left behind by the move no longer counts.
        EXPECT_EQ(gate.running_operations(), 1u);
    } // the task's state is dropped without running to its end
    EXPECT_EQ(gate.running_operations(), 0u);
}
