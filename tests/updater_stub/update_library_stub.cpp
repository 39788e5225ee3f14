// A scriptable stand-in for the self-update library, built for the tests only. It offers the same
// C functions as the real library, records every call, and answers a check by running a script of
// callbacks on a thread of its own.
//
// Environment: TAVLO_STUB_LOG names a file that receives one line per call; TAVLO_STUB_KEY_RESULT
// is the answer to the public key (default 1); TAVLO_STUB_SCENARIO is the script run on every check
// start, comma-separated steps: found, not_found, error, cancelled, dismissed, can_shutdown,
// shutdown, sleep:<ms>, await:<path> (waits until that file exists, at most 60 s).
// In-process tests use tavlo_stub_fire, tavlo_stub_log and tavlo_stub_set_key_result instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "update_library/update_library_api.hpp"

namespace {

using PlainCallback = UpdateLibraryCallback;
using CanShutdownCallback = UpdateLibraryCanShutdownCallback;

std::mutex log_mutex;
std::string call_log;
int key_result = [] {
    const char* value = std::getenv("TAVLO_STUB_KEY_RESULT");
    return value ? std::atoi(value) : 1;
}();

CanShutdownCallback can_shutdown_callback = nullptr;
PlainCallback shutdown_request_callback = nullptr;
PlainCallback error_callback = nullptr;
PlainCallback did_find_callback = nullptr;
PlainCallback did_not_find_callback = nullptr;
PlainCallback cancelled_callback = nullptr;
PlainCallback dismissed_callback = nullptr;

void record(const std::string& line) {
    std::lock_guard lock(log_mutex);
    call_log += line;
    call_log += '\n';
    if (const char* path = std::getenv("TAVLO_STUB_LOG")) {
        if (FILE* file = std::fopen(path, "a")) {
            std::fputs((line + "\n").c_str(), file);
            std::fclose(file);
        }
    }
}

// The versions and names the stub receives are ASCII; anything else shows as "?".
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

void call(PlainCallback callback) {
    if (callback)
        callback();
}

int fire(const std::string& step) {
    record("fire " + step);
    if (step == "found")
        call(did_find_callback);
    else if (step == "not_found")
        call(did_not_find_callback);
    else if (step == "error")
        call(error_callback);
    else if (step == "cancelled")
        call(cancelled_callback);
    else if (step == "dismissed")
        call(dismissed_callback);
    else if (step == "shutdown")
        call(shutdown_request_callback);
    else if (step == "can_shutdown") {
        const int answer = can_shutdown_callback ? can_shutdown_callback() : -1;
        record("can_shutdown answered " + std::to_string(answer));
        return answer;
    } else
        return -1;
    return 0;
}

void run_scenario(std::string script) {
    std::stringstream steps(script);
    std::string step;
    while (std::getline(steps, step, ',')) {
        if (step.starts_with("sleep:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 6)));
        } else if (step.starts_with("await:")) {
            const std::filesystem::path path(step.substr(6));
            for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (!step.empty()) {
            fire(step);
        }
    }
}

void start_check(const char* kind) {
    record(kind);
    if (const char* script = std::getenv("TAVLO_STUB_SCENARIO"))
        std::thread(run_scenario, std::string(script)).detach();
}

} // namespace

// The library's functions take their export from the shared header; the test controls are the stub's own.
#define STUB_EXPORT extern "C" TAVLO_UPDATE_LIBRARY_API

STUB_EXPORT void win_sparkle_set_appcast_url(const char* url) {
    record(std::string("set_appcast_url ") + url);
}

STUB_EXPORT int win_sparkle_set_eddsa_public_key(const char* key) {
    record(std::string("set_eddsa_public_key ") + key);
    return key_result;
}

STUB_EXPORT void win_sparkle_set_app_details(const char16_t* company, const char16_t* app,
                                             const char16_t* version) {
    record("set_app_details " + narrow(company) + "|" + narrow(app) + "|" + narrow(version));
}

STUB_EXPORT void win_sparkle_set_app_build_version(const char16_t* version) {
    record("set_app_build_version " + narrow(version));
}

STUB_EXPORT void win_sparkle_set_can_shutdown_callback(CanShutdownCallback callback) {
    record("set_can_shutdown_callback");
    can_shutdown_callback = callback;
}

#define STUB_REGISTRATION(name, slot)                                                                        \
    STUB_EXPORT void win_sparkle_set_##name##_callback(PlainCallback callback) {                             \
        record("set_" #name "_callback");                                                                    \
        slot = callback;                                                                                     \
    }

STUB_REGISTRATION(shutdown_request, shutdown_request_callback)
STUB_REGISTRATION(error, error_callback)
STUB_REGISTRATION(did_find_update, did_find_callback)
STUB_REGISTRATION(did_not_find_update, did_not_find_callback)
STUB_REGISTRATION(update_cancelled, cancelled_callback)
#ifndef TAVLO_STUB_WITHOUT_DISMISSED
STUB_REGISTRATION(update_dismissed, dismissed_callback)
#endif

STUB_EXPORT void win_sparkle_set_update_check_interval(int seconds) {
    record("set_update_check_interval " + std::to_string(seconds));
}

STUB_EXPORT void win_sparkle_set_automatic_check_for_updates(int state) {
    record("set_automatic_check_for_updates " + std::to_string(state));
}

STUB_EXPORT void win_sparkle_init() {
    record("init");
}
STUB_EXPORT void win_sparkle_cleanup() {
    record("cleanup");
}
STUB_EXPORT void win_sparkle_check_update_with_ui() {
    start_check("check_update_with_ui");
}
STUB_EXPORT void win_sparkle_check_update_with_ui_and_install() {
    start_check("check_update_with_ui_and_install");
}
STUB_EXPORT void win_sparkle_check_update_without_ui() {
    start_check("check_update_without_ui");
}

// Test controls.
STUB_EXPORT int tavlo_stub_fire(const char* step) {
    return fire(step);
}
STUB_EXPORT void tavlo_stub_set_key_result(int result) {
    key_result = result;
}
STUB_EXPORT const char* tavlo_stub_log() {
    static std::string copy;
    std::lock_guard lock(log_mutex);
    copy = call_log;
    return copy.c_str();
}
