// The UI thread of the stand-in: its state, the dispatcher that runs tasks from its message loop,
// and the rule that only it may call.
#pragma once

#include "log.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>
#include <windows.h>

namespace tavlo::webview2_standin {

// The dispatcher's timers: the end of a wait_ms action, and the polls of a wait_posts action.
constexpr UINT_PTR wait_timer = 1;
constexpr UINT_PTR posts_timer = 2;

// What the stand-in keeps between calls: its UI thread and dispatcher, the tasks waiting for the
// message loop, the script's faults, actions and progress, and the counters that number tokens,
// requests, navigations and scripts.
struct Standin {
    DWORD ui_thread = 0;
    HWND dispatcher = nullptr;
    std::deque<std::function<void()>> tasks;
    HRESULT environment_failure = S_OK;
    bool environment_failure_via_handler = false;
    HRESULT controller_failure = S_OK;
    HRESULT next_response_failure = S_OK;
    size_t posts = 0;
    size_t awaited_posts = 0;
    ULONGLONG posts_deadline = 0;
    std::vector<json> actions;
    size_t next_action = 0;
    bool actions_started = false;
    bool waiting_for_responses = false;
    bool script_done = false;
    int pending_requests = 0;
    int pending_navigations = 0;
    int64_t next_token = 1;
    int64_t next_request = 1;
    uint64_t next_navigation = 1;
    int next_script = 1;
};

// The one state of the process.
Standin& standin();

// The stand-in's own module, whose instance its windows belong to.
HMODULE this_module();

// The hidden message-only window through which tasks and timers reach the UI thread.
bool create_dispatcher();

// Runs the task later, from the UI thread's message loop.
void post(std::function<void()> task);

// Whether a request awaits its answer or a navigation its completion.
bool busy();

// Picks the script up again once what it waits for has settled.
void resume_when_idle();

// S_OK on the UI thread; otherwise logs the call and refuses it as the runtime does.
HRESULT on_ui_thread(const char* method);

// Runs the body of a call that only the UI thread may make.
template <typename Body> HRESULT on_ui_thread(const char* method, Body&& body) {
    if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
        return hr;
    return body();
}

// Fills an out parameter, as every getter does.
template <typename Out, typename Value> HRESULT give(Value value, Out* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Refuses a call the stand-in does not offer, and logs it.
HRESULT unimplemented(const char* method);

} // namespace tavlo::webview2_standin
