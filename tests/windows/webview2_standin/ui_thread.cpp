// The UI thread of the stand-in and the dispatcher that runs tasks from its message loop.
#include "ui_thread.hpp"
#include "script.hpp"

#include <utility>

namespace tavlo::webview2_standin {

namespace {

// Keeps the single state object of the process and feeds work to the thread that created a hidden
// window. A posted task waits in a queue until its window message is handled, while timers and
// settled requests move the script on to its next action. Calls are checked against the stored
// thread id, and refused ones are logged. create_dispatcher must have succeeded before anything is
// posted.
constexpr UINT run_task_message = WM_APP + 1;

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_task_message) {
        auto& tasks = standin().tasks;
        if (!tasks.empty()) {
            // The task leaves the queue before it runs, so it can post others or pump messages
            // without being started twice.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        return 0;
    }
    if (message == WM_TIMER && wparam == wait_timer) {
        ::KillTimer(window, wait_timer);
        run_next_action();
        return 0;
    }
    if (message == WM_TIMER && wparam == posts_timer) {
        auto& state = standin();
        const bool timed_out = ::GetTickCount64() > state.posts_deadline;
        // Reaching the count wins over a late deadline, and the script goes on in either case.
        if (state.posts >= state.awaited_posts || timed_out) {
            ::KillTimer(window, posts_timer);
            if (state.posts < state.awaited_posts)
                record("wait_timed_out", {{"posts", state.posts}, {"awaited", state.awaited_posts}});
            run_next_action();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

Standin& standin() {
    static Standin instance;
    return instance;
}

// The address of a static inside this module finds it even when it is a DLL. The reference count
// is left as it was, so there is nothing to free.
HMODULE this_module() {
    static const char marker = 0;
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&marker), &module);
    return module;
}

bool create_dispatcher() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = dispatcher_procedure;
    window_class.hInstance = this_module();
    window_class.lpszClassName = L"TavloWebViewStandinDispatcher";
    ::RegisterClassW(&window_class);
    standin().dispatcher = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                             nullptr, window_class.hInstance, nullptr);
    return standin().dispatcher != nullptr;
}

void post(std::function<void()> task) {
    // The task is queued before its message is sent, so the handler finds it. The queue has no
    // lock: post from the UI thread.
    standin().tasks.push_back(std::move(task));
    ::PostMessageW(standin().dispatcher, run_task_message, 0, 0);
}

bool busy() {
    return standin().pending_requests > 0 || standin().pending_navigations > 0;
}

void resume_when_idle() {
    if (standin().waiting_for_responses && !busy()) {
        // Clearing the flag first makes one wait resume the script once, however many requests
        // settle afterwards.
        standin().waiting_for_responses = false;
        post(run_next_action);
    }
}

HRESULT on_ui_thread(const char* method) {
    const DWORD thread = ::GetCurrentThreadId();
    if (thread == standin().ui_thread)
        return S_OK;
    record("wrong_thread", {{"method", method}, {"thread", thread}});
    return RPC_E_WRONG_THREAD;
}

HRESULT unimplemented(const char* method) {
    if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
        return hr;
    record("unimplemented", {{"method", method}});
    return E_NOTIMPL;
}

} // namespace tavlo::webview2_standin
