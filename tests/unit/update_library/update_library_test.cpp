// The update library loaded with dlopen, as the bridge loads it, checking against the stand-in
// service: cleanup during a check, starts and cleanups in quick succession, and an install that
// waits until the application may close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "unit/api/standin_process.hpp"
#include "update_library/update_library_api.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* feed_path = "/v1/tavlo/updates/windows/v2/appcast.xml";
// An update: the patch release after the version of this build.
const std::string next_version = std::to_string(TAVLO_VERSION_MAJOR) + "." +
                                 std::to_string(TAVLO_VERSION_MINOR) + "." +
                                 std::to_string(TAVLO_VERSION_PATCH + 1);

std::atomic<bool> cleaned_up = false;
std::atomic<int> late_callbacks = 0;
std::atomic<int> found = 0, not_found = 0, errors = 0, dismissed = 0, shutdown_requests = 0,
                 can_shutdown_calls = 0;
std::atomic<int> refusals_left = 0;

void note(std::atomic<int>& counter) {
    if (cleaned_up.load())
        ++late_callbacks;
    ++counter;
}

// The library's function of that name, typed as the library's header declares it.
#define CALL(name) call<TAVLO_UPDATE_LIBRARY_FUNCTION(name)>(#name)

template <typename Function> Function symbol(void* library, const char* name) {
    auto* address = ::dlsym(library, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
}

class UpdateLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        library = ::dlopen(TAVLO_UPDATE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        folder = std::filesystem::temp_directory_path() /
                 ("tavlo-update-library-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Read by the library's worker, which starts after these are set.
        ::setenv("TMPDIR", folder.c_str(), 1);
        ::setenv("TAVLO_EXTRA_CA_FILE", service.ca_file().c_str(), 1);
        for (auto* counter :
             {&found, &not_found, &errors, &dismissed, &shutdown_requests, &can_shutdown_calls})
            *counter = 0;
        cleaned_up = false;
        late_callbacks = 0;
        refusals_left = 0;

        const auto feed = service.control({{"op", "update_feed"}});
        CALL(win_sparkle_set_appcast_url)(feed["url"].get<std::string>().c_str());
        EXPECT_EQ(CALL(win_sparkle_set_eddsa_public_key)("not a key"), 0);
        EXPECT_EQ(CALL(win_sparkle_set_eddsa_public_key)(feed["publicKey"].get<std::string>().c_str()), 1);
        // The library's user agent is the name and version given here, which the service checks.
        CALL(win_sparkle_set_app_details)(u"Velsa Audio", u"Velsa Tavlo", u"" TAVLO_VERSION);
        CALL(win_sparkle_set_app_build_version)(u"" TAVLO_VERSION);
        CALL(win_sparkle_set_did_find_update_callback)([] { note(found); });
        CALL(win_sparkle_set_did_not_find_update_callback)([] { note(not_found); });
        CALL(win_sparkle_set_error_callback)([] { note(errors); });
        CALL(win_sparkle_set_update_dismissed_callback)([] { note(dismissed); });
        CALL(win_sparkle_set_shutdown_request_callback)([] { note(shutdown_requests); });
        CALL(win_sparkle_set_can_shutdown_callback)
        ([] {
            note(can_shutdown_calls);
            return refusals_left.fetch_sub(1) > 0 ? 0 : 1;
        });
    }

    void TearDown() override {
        cleanup();
        std::filesystem::remove_all(folder);
        ::unsetenv("TMPDIR");
    }

    template <typename Function> Function call(const char* name) { return symbol<Function>(library, name); }
    void init() { CALL(win_sparkle_init)(); }
    void cleanup() {
        CALL(win_sparkle_cleanup)();
        cleaned_up = true;
    }

    static bool wait_for(const std::function<bool()>& condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Started on first use, so that listing the tests starts no service.
    static tavlo::testing::StandinProcess& standin() {
        static tavlo::testing::StandinProcess process;
        return process;
    }
    tavlo::testing::StandinProcess& service = standin();
    void* library = nullptr; // never closed, as in the application
    std::filesystem::path folder;
};

TEST_F(UpdateLibrary, CleanupStopsACheckInFlightAndNothingCallsBackAfterIt) {
    service.clear();
    service.fault("GET", feed_path, {{"delay", 30}});
    init();
    CALL(win_sparkle_check_update_with_ui)();
    ASSERT_TRUE(wait_for([this] { return !service.requests(feed_path).empty(); }));
    cleanup();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(late_callbacks.load(), 0);
    EXPECT_EQ(errors + not_found + found, 0);
    // A check asked for after cleanup starts nothing and calls nothing back.
    CALL(win_sparkle_check_update_without_ui)();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(late_callbacks.load(), 0);
}

TEST_F(UpdateLibrary, StartsAndCleanupsInQuickSuccessionRaceTheirChecksSafely) {
    service.clear();
    for (int round = 0; round < 12; ++round) {
        cleaned_up = false;
        const int before = not_found.load();
        init();
        CALL(win_sparkle_check_update_without_ui)();
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
        cleanup();
        EXPECT_LE(not_found.load() - before, 1);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(late_callbacks.load(), 0);
    EXPECT_EQ(errors.load(), 0);
    // After all that, a start still checks as usual.
    cleaned_up = false;
    init();
    CALL(win_sparkle_check_update_with_ui)();
    EXPECT_TRUE(wait_for([] { return not_found.load() > 0; }));
}

TEST_F(UpdateLibrary, AnInstallAsksUntilTheApplicationMayCloseThenRunsAndAsksToClose) {
    service.clear();
    const auto marker = folder / "installer-ran";
    const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    service.control({{"op", "publish_update"}, {"version", next_version}, {"text", script}});
    refusals_left = 2;
    init();
    CALL(win_sparkle_check_update_with_ui_and_install)();
    ASSERT_TRUE(wait_for([] { return shutdown_requests.load() == 1; })) << "errors: " << errors;
    EXPECT_EQ(found.load(), 1);
    EXPECT_EQ(can_shutdown_calls.load(), 3);
    EXPECT_EQ(errors.load(), 0);
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(marker); }));
}

} // namespace
