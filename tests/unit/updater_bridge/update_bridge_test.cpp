// The update bridge against the stand-in library: what it gives the library, when it checks and in
// which way, and how the library's callbacks reach the client.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge_fixture.hpp"
#include "updater_bridge/update_bridge.hpp"

using namespace tavlo::updater_bridge;
using tavlo_test::StubLibrary;

namespace {

// What the client callbacks saw, in order.
std::vector<std::string> client_calls;
// Answers for the two questions can_proceed is asked. Both start as true, so a test only touches
// one when it needs a refusal, and changing it between ticks takes effect at the next question.
bool allow_check = true;
bool allow_install = true;

// Logs which permission was asked before answering, so the tests can check the number and order of
// the questions as well as what follows from them. An empty client_calls therefore also proves
// that no permission was asked.
bool can_proceed(bool for_install) {
    client_calls.push_back(for_install ? "can_proceed install" : "can_proceed check");
    return for_install ? allow_install : allow_check;
}
void check_ended() {
    client_calls.push_back("check_ended");
}
void shutdown_request() {
    client_calls.push_back("shutdown_request");
}
// The status is logged as its bare number: in these tests 1 follows a found update, 0 the end of a
// check, and 4 comes before a shutdown request.
void status_changed(std::uint32_t status) {
    client_calls.push_back("status " + std::to_string(status));
}

// The version given here reaches the library twice, as the last part of set_app_details and as the
// build version, so a change here must also be made in full_initialisation.
int init(bool check, bool install) {
    return updater_bridge_init(check, install, u"1.6.12", can_proceed, check_ended, shutdown_request,
                               status_changed);
}

// The stub's log from the line after `marker` on (everything when the marker is empty).
std::string log_after(const StubLibrary& stub, const std::string& marker) {
    std::string log = stub.log();
    if (marker.empty())
        return log;
    // The first match counts, and the newline after the marker keeps "init" from matching a longer
    // word that starts with it. With the marker "init", a log ending in "init\ncleanup\n" gives
    // "cleanup\n". A missing marker gives "<no init>", which equals no expected log, so the
    // comparison fails and names the cause.
    auto at = log.find(marker + "\n");
    return at == std::string::npos ? "<no " + marker + ">" : log.substr(at + marker.size() + 1);
}

// Kept apart because a refused key ends the log right after these two lines. It must stay above
// full_initialisation, which is built from it when the program starts, in the order of definition.
const std::string configuration_lines =
    "set_appcast_url " TAVLO_SERVICE_BASE_URL "/tavlo/updates/windows/v2/appcast.xml\n"
    "set_eddsa_public_key " TAVLO_UPDATE_PUBLIC_KEY "\n";

// The order is part of the expectation: the key comes before everything that depends on its
// answer, and all callbacks are registered before init. The automatic check is 0 even when the
// client wants checks, because the bridge starts them itself from its tick.
const std::string full_initialisation = configuration_lines +
                                        "set_app_details Velsa Audio|Velsa Tavlo|1.6.12\n"
                                        "set_app_build_version 1.6.12\n"
                                        "set_can_shutdown_callback\n"
                                        "set_shutdown_request_callback\n"
                                        "set_error_callback\n"
                                        "set_did_find_update_callback\n"
                                        "set_did_not_find_update_callback\n"
                                        "set_update_cancelled_callback\n"
                                        "set_update_dismissed_callback\n"
                                        "set_update_check_interval 86400\n"
                                        "set_automatic_check_for_updates 0\n"
                                        "init\n";

} // namespace

TEST(UpdateBridge, FirstInitialisationConfiguresTheLibraryLaterOnesOnlyApplyTheSwitches) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    ASSERT_TRUE(stub.loaded());
    ASSERT_EQ(init(true, true), Success);
    EXPECT_EQ(stub.log(), full_initialisation);

    // The key, the callbacks and init must not be repeated, so the only new line is the switch for
    // the library's own checks, which stays 0.
    ASSERT_EQ(init(false, true), Success);
    EXPECT_EQ(log_after(stub, "init"), "set_automatic_check_for_updates 0\n");
    // Background checks are off now: ticks ask nobody and start nothing.
    updater_bridge_tick();
    EXPECT_TRUE(client_calls.empty());
    EXPECT_EQ(log_after(stub, "init"), "set_automatic_check_for_updates 0\n");

    updater_bridge_cleanup();
    // The second cleanup must not reach the library, so the log below holds a single cleanup line.
    // After it a manual check has no library to go to.
    updater_bridge_cleanup();
    EXPECT_EQ(log_after(stub, "init"), "set_automatic_check_for_updates 0\ncleanup\n");
    EXPECT_EQ(updater_bridge_check_now(), NotAvailable);
}

TEST(UpdateBridge, WithoutTheLibraryEveryOperationAnswersNotAvailable) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("no-such-folder");
    EXPECT_EQ(init(true, true), NotAvailable);
    // A failed load must give the same answer when it is tried again, not pass for an earlier
    // initialisation.
    EXPECT_EQ(init(true, true), NotAvailable);
    EXPECT_EQ(updater_bridge_check_now(), NotAvailable);
    updater_bridge_tick();
    updater_bridge_cleanup();
    EXPECT_TRUE(client_calls.empty());
}

TEST(UpdateBridge, MissingFunctionAnswersTwoBeforeAnyLibraryCall) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("partial");
    ASSERT_TRUE(stub.loaded());
    EXPECT_EQ(init(true, true), MissingEntryPoint);
    // The empty log shows that every function is looked up before the first one is called, so a
    // library lacking one is never left half configured.
    EXPECT_EQ(stub.log(), "");
    EXPECT_EQ(updater_bridge_check_now(), NotAvailable);
}

TEST(UpdateBridge, RefusedKeyStopsInitialisationAndManualChecksAnswerNotAvailable) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    // Must come before init, because the stub hands this value back while the key is being set.
    stub.set_key_result(0);
    EXPECT_EQ(init(true, true), KeyRejected);
    EXPECT_EQ(stub.log(), configuration_lines);
    EXPECT_EQ(updater_bridge_check_now(), NotAvailable);
    updater_bridge_tick();
    EXPECT_TRUE(client_calls.empty());
}

TEST(UpdateBridge, FirstBackgroundCheckInstallsAfterTwoPermissionsAndLaterOnesWaitADay) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    ASSERT_EQ(init(true, true), Success);

    // Refused for the install: nothing starts, and the next tick asks again.
    allow_install = false;
    updater_bridge_tick();
    // The permission to check is asked first and the one to install second. The refusal must not
    // use up the run's first check, or the tick further down would have to wait a day.
    EXPECT_EQ(client_calls, (std::vector<std::string>{"can_proceed check", "can_proceed install"}));
    EXPECT_EQ(log_after(stub, "init"), "");

    allow_install = true;
    client_calls.clear();
    updater_bridge_tick();
    EXPECT_EQ(client_calls, (std::vector<std::string>{"can_proceed check", "can_proceed install"}));
    EXPECT_EQ(log_after(stub, "init"), "check_update_with_ui_and_install\n");

    // While the check runs, ticks and manual checks start nothing.
    client_calls.clear();
    updater_bridge_tick();
    // Success here means that a check is under way, not that this call started one: the log gains
    // no second check line.
    EXPECT_EQ(updater_bridge_check_now(), Success);
    EXPECT_TRUE(client_calls.empty());

    stub.fire("found");
    stub.fire("dismissed");
    // A found update is reported as status 1 while the check still runs. Only the dismissal ends
    // it, with check_ended before the return to status 0.
    EXPECT_EQ(client_calls, (std::vector<std::string>{"status 1", "check_ended", "status 0"}));

    // The next background check is due a day after this one.
    client_calls.clear();
    updater_bridge_tick();
    EXPECT_TRUE(client_calls.empty());
    EXPECT_EQ(log_after(stub, "init"), "check_update_with_ui_and_install\nfire found\nfire dismissed\n");
}

TEST(UpdateBridge, BackgroundChecksAreDueEveryTwentyFourHoursOfTheMonotonicClock) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    // The lambda refers to the local variable, so each assignment to now moves the bridge's clock
    // without waiting. The clock has to be reset at the end of the test, before that variable is
    // gone.
    set_updater_bridge_clock([&now] { return now; });
    ASSERT_EQ(init(true, false), Success);
    const auto first = now;
    const std::string check = "check_update_without_ui\nfire not_found\n";

    // The run's first check has no wait.
    updater_bridge_tick();
    // Ends the running check. Without it the later ticks would start nothing, whatever the time.
    stub.fire("not_found");
    EXPECT_EQ(log_after(stub, "init"), check);
    for (int day = 1; day <= 2; ++day) {
        // Nothing is due a nanosecond before the day is full; the gate is not even asked.
        now = first + std::chrono::hours(24 * day) - std::chrono::nanoseconds(1);
        // The reading for day 1 is 1024 hours less a nanosecond, for day 2 1048 hours less a
        // nanosecond. Each check starts exactly on its day, so counting from the first start is
        // the same as counting from the last one.
        client_calls.clear();
        updater_bridge_tick();
        EXPECT_TRUE(client_calls.empty()) << "day " << day;
        std::string checks_so_far;
        for (int i = 0; i < day; ++i)
            checks_so_far += check;
        EXPECT_EQ(log_after(stub, "init"), checks_so_far) << "day " << day;
        // Exactly 24 hours after the last check start the silent check starts.
        now += std::chrono::nanoseconds(1);
        updater_bridge_tick();
        EXPECT_EQ(client_calls, (std::vector<std::string>{"can_proceed check"})) << "day " << day;
        stub.fire("not_found");
    }
    // Three checks in all, started at 1000, 1024 and 1048 hours.
    EXPECT_EQ(log_after(stub, "init"), check + check + check);
    set_updater_bridge_clock({});
}

TEST(UpdateBridge, ManualCheckCountsAsTheFirstAndNeverReportsFound) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    ASSERT_EQ(init(true, true), Success);
    EXPECT_EQ(updater_bridge_check_now(), Success);
    EXPECT_EQ(updater_bridge_check_now(), Success);
    stub.fire("found");
    stub.fire("not_found");
    // The list holds no can_proceed, because a manual check asks no permission, and no status 1
    // for the found update. The second manual check joined the first, as the single check line in
    // the log shows.
    EXPECT_EQ(client_calls, (std::vector<std::string>{"check_ended", "status 0"}));
    client_calls.clear();
    updater_bridge_tick();
    EXPECT_TRUE(client_calls.empty());
    EXPECT_EQ(log_after(stub, "init"), "check_update_with_ui\nfire found\nfire not_found\n");
}

TEST(UpdateBridge, CheckWithoutInstallUsesTheSilentCheckAndAsksOnce) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    ASSERT_EQ(init(true, false), Success);
    updater_bridge_tick();
    EXPECT_EQ(client_calls, (std::vector<std::string>{"can_proceed check"}));
    EXPECT_EQ(log_after(stub, "init"), "check_update_without_ui\n");
    client_calls.clear();
    stub.fire("found");
    // With installing switched off, a found update stays silent: no status and no end of the
    // check, which is still running.
    EXPECT_TRUE(client_calls.empty());
}

TEST(UpdateBridge, CanShutdownAsksForInstallAndReportsRestarting) {
    TAVLO_FRESH_BRIDGE_OR_SKIP();
    StubLibrary stub("full");
    ASSERT_EQ(init(true, true), Success);
    allow_install = false;
    // The stub returns what the bridge's callback answered, so 0 is the refusal that reaches the
    // library. No check was started in this test; the callback works without one.
    EXPECT_EQ(stub.fire("can_shutdown"), 0);
    EXPECT_EQ(client_calls, (std::vector<std::string>{"can_proceed install"}));
    allow_install = true;
    client_calls.clear();
    EXPECT_EQ(stub.fire("can_shutdown"), 1);
    stub.fire("shutdown");
    // The client hears status 4 before it is asked to shut down. The refused attempt above
    // reported no status at all.
    EXPECT_EQ(client_calls,
              (std::vector<std::string>{"can_proceed install", "status 4", "shutdown_request"}));
}
