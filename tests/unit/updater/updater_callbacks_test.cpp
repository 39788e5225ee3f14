// The updater's side of the bridge: the status store and its events, the gate's update flag and the
// posted exit, with a recording application handle.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command/app_state.hpp"
#include "unit/updater_bridge/bridge_fixture.hpp"
#include "updater/update_status.hpp"
#include "updater/updater.hpp"

using namespace tavlo;

namespace {

class RecordingApp final : public command::AppHandle {
public:
    void emit(std::string_view event, const json::OrderedJson& payload) override {
        std::lock_guard lock(m_mutex);
        events.push_back(std::string(event) + " " + payload.dump());
    }
    // Only the test's own posts are kept; the ticker's ticks are dropped.
    bool run_on_main_thread(std::function<void()> work) override {
        std::lock_guard lock(m_mutex);
        posted.push_back(std::move(work));
        return true;
    }
    void exit(int code) override { exit_codes.push_back(code); }
    void bring_main_window_forward() override {}

    std::vector<std::string> taken_events() {
        std::lock_guard lock(m_mutex);
        return std::exchange(events, {});
    }

    std::vector<std::string> events;
    std::vector<std::function<void()>> posted;
    std::vector<int> exit_codes;
    std::mutex m_mutex;
};

// The state the updater keeps; it lives as long as the process, as the program's does.
command::AppState& kept_state() {
    static auto* state = new command::AppState();
    return *state;
}

std::shared_ptr<RecordingApp> started_updater() {
    auto recording = std::make_shared<RecordingApp>();
    ::setenv("TAVLO_UPDATE_LIBRARY", "/nonexistent/WinSparkle.so", 1);
    updater::start_updater(recording, kept_state(), settings::TavloSettings{});
    return recording;
}

} // namespace

TEST(UpdaterCallbacks, StatusEventsOnlyOnChangeAndOnlyForKnownValues) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    auto recording = started_updater();
    EXPECT_EQ(updater::serialize_update_status(updater::load_update_status()), "idle");
    updater::on_update_status(4);
    updater::on_update_status(4);
    updater::on_update_status(7);
    EXPECT_EQ(recording->taken_events(), (std::vector<std::string>{"tavlo-self-update \"restarting\""}));
    EXPECT_EQ(updater::load_update_status(), 4);
}

TEST(UpdaterCallbacks, FinishedCheckClearsTheGateFlagAndReportsIdleOnce) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    auto recording = started_updater();
    kept_state().update_gate.set_frontend_busy(false);
    ASSERT_FALSE(updater::on_update_can_proceed(true)) << "the gate wants two quiet seconds first";
    // Permission for install marks the update as in progress: user operations are refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(updater::on_update_can_proceed(true));
    EXPECT_EQ(kept_state().update_gate.begin_operation().error(), command::update_in_progress_text);

    updater::on_update_status(1);
    updater::on_update_finished();
    updater::on_update_status(0);
    EXPECT_EQ(recording->taken_events(),
              (std::vector<std::string>{"tavlo-self-update \"found\"", "tavlo-self-update \"idle\""}));
    EXPECT_TRUE(kept_state().update_gate.begin_operation().has_value());
    // The end of a check makes the last activity now, so the gate waits again.
    EXPECT_FALSE(updater::on_update_can_proceed(false));
}

TEST(UpdaterCallbacks, ShutdownRequestPostsAnExitWithCodeZero) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    auto recording = started_updater();
    updater::on_update_shutdown_request();
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(recording->m_mutex);
        posted = std::move(recording->posted);
    }
    EXPECT_TRUE(recording->exit_codes.empty()) << "the exit runs on the main thread, not in the callback";
    for (auto& work : posted)
        work();
    EXPECT_EQ(recording->exit_codes, std::vector<int>{0});
}

namespace {

// A handle whose event loop has ended: every post fails.
class EndedApp final : public command::AppHandle {
public:
    void emit(std::string_view, const json::OrderedJson&) override {}
    bool run_on_main_thread(std::function<void()>) override {
        ++posts;
        return false;
    }
    void exit(int) override {}
    void bring_main_window_forward() override {}
    std::atomic<int> posts = 0;
};

} // namespace

TEST(UpdaterCallbacks, TickerEndsAndDropsItsHandleWhenAPostFails) {
    auto ended = std::make_shared<EndedApp>();
    std::weak_ptr<EndedApp> watched = ended;
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    // Detached, so that a ticker that never ends fails this test instead of hanging the process.
    std::thread([app = command::AppHandlePtr(std::move(ended)), finished]() mutable {
        updater::update_check_ticker(std::move(app));
        finished->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(watched.expired());
}
