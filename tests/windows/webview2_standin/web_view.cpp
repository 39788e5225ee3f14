// Stand-in for WebView2Loader.dll, for tests only (never packaged): a scriptable fake web view that
// behaves as the vendor documents the real one, records what its host does and plays a script of page
// actions.
//
// Behaviour:
// - CreateCoreWebView2EnvironmentWithOptions needs COM initialised for a single-threaded apartment
//   (CO_E_NOTINITIALIZED or RPC_E_CHANGED_MODE otherwise). The calling thread becomes the UI thread: every
//   later call from another thread is refused with RPC_E_WRONG_THREAD and logged. It creates the user
//   data folder (by default "<executable>.WebView2" beside the executable), as the runtime does, and
//   fails when it cannot.
// - Completion handlers and events run later, from the UI thread's message loop (through a hidden
//   message-only window), never inside the call that caused them.
// - CreateCoreWebView2Controller adds a child window to the parent before it returns. After the
//   controller's Close every call of the controller and web view fails with ERROR_INVALID_STATE.
// - Navigate raises NavigationStarting (cancellable); a cancelled navigation completes with
//   OPERATION_CANCELED. Otherwise the document is requested: through WebResourceRequested when a filter
//   matches it, else it fails as an unreachable host. NavigationCompleted follows, then the document's
//   creation scripts run (logged). Reload navigates to the current source again.
// - WebResourceRequested fires only for a URI and resource context some filter matches (filters take
//   '*' and '?' wildcards). The host answers with put_Response, at once or, having taken a deferral,
//   when it completes it; a request left without a response goes on to the network (logged as
//   request_passed_on). The response's body is read from the stream's current position. As the
//   runtime documents, an intercepted request may lack headers the network stack adds later: it
//   carries no Origin header, and a POST to another origin than the document's carries no body.
// - Web messages: the top document's window.chrome.webview.postMessage raises WebMessageReceived later,
//   from the message loop, with Source the sending document's address; a frame's message is not raised
//   there (frames have an event of their own, which the stand-in does not offer). PostWebMessageAsJson
//   and PostWebMessageAsString post to the top document only, which receives the message later, unless
//   a navigation began in between. With IsWebMessageEnabled off (as it was when the document was
//   created) the page cannot post and the host's posts fail.
//
// Environment variables:
//   TAVLO_WEBVIEW2_STANDIN_LOG     file the log is appended to (Windows path; a path starting with '/'
//                                  is taken as Wine's drive Z:). Without it nothing is logged.
//   TAVLO_WEBVIEW2_STANDIN_SCRIPT  file of actions to play. Without it the page does nothing.
//
// Both files hold one JSON object a line.
//
// Script: configuration lines, read when the environment is created:
//   {"action":"fail_environment","hresult":"0x80070002"}  CreateCoreWebView2EnvironmentWithOptions
//       returns this error; with "via":"handler" it returns S_OK and the completion handler gets it.
//   {"action":"fail_controller","hresult":"0x80004005"}   the controller completion handler gets it.
// and page actions, played in order once the first navigation has completed:
//   {"action":"get","uri":U,"headers":{...},"context":"script"}      a GET the page makes
//   {"action":"post","uri":U,"body":B,"headers":{...},"context":"fetch"}
//       a POST with Content-Type text/plain;charset=UTF-8 unless the headers set one, and body B (text)
//       when U has the document's origin
//   {"action":"wait_responses"}         waits until every request delivered so far has its answer and
//                                       every navigation begun so far has completed
//   {"action":"wait_ms","ms":N}         lets the message loop run for N milliseconds
//   {"action":"wait_posts","count":N}   waits until the host has posted N web messages in all, or 20 s
//                                       have passed (logged as wait_timed_out)
//   {"action":"navigate","uri":U}       the page navigates itself (user initiated)
//   {"action":"new_window","uri":U}     the page asks for a new window
//   {"action":"message","json":J}       the page posts a web message (J: JSON text); "string":S posts S;
//                                       with "frame":true a frame of the page posts it
//   {"action":"show_document","uri":U}  the top document becomes U without a navigation the host sees,
//                                       as a page the host could not keep out would
//   {"action":"fail_next_response","hresult":H}  the next CreateWebResourceResponse fails with H
//   {"action":"process_failed","kind":"render_process_exited"}  or "render_process_unresponsive",
//                                       "browser_process_exited", or a number
//   {"action":"window_close"}           the page calls window.close()
// The context of a request ("document", "script", "fetch", "xml_http_request", "image", "stylesheet",
// "font", "other", ...) defaults to "other" for a GET and "fetch" for a POST.
//
// Log: each line has "event" and, by event:
//   create_environment {browser_folder, user_data_folder, additional_arguments, language, target_version}
//   environment_failed {hresult, via}       environment_created {user_data_folder}
//   controller_requested {parent}           controller_failed {hresult}   controller_created {}
//   settings {name, value}                  bounds {left, top, right, bottom}   visible {value}
//   zoom {value}                            focus {reason}                 parent_moved {}
//   controller_closed {}
//   handler_added {name, token}             handler_removed {name, token}
//   filter_added {uri, context}             filter_removed {uri, context}
//   script_added {id, script}               script_removed {id}            execute_script {script}
//   document_created {uri, scripts: [id...]}
//   navigation_starting {id, uri, user_initiated}   navigation_cancelled {id, uri}
//   navigation_completed {id, uri, success, web_error_status}             reload {}
//   request {id, method, uri, context, headers: [[name, value]...], body_base64}
//   request_unfiltered {method, uri, context}
//   response {id, uri, status, reason, headers: [[name, value]...], body_base64}
//   request_passed_on {id, method, uri}     a request no response answered
//   response_creation_failed {hresult}
//   post_web_message {json or string, document}   page_received_message {document}
//   page_missed_message {document}          (a navigation began before it arrived)
//   web_message_delivered {source}          frame_web_message {source}   web_message_refused {source}
//   document_shown {uri}
//   new_window {uri, handled, new_window_set, opened_popup}
//   process_failed {kind}                   window_close_requested {}
//   wrong_thread {method, thread}           unimplemented {method}
//   released {object}                       script_error {line, message}   script_done {}
// HRESULTs are written as "0x" and eight hexadecimal digits.
#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <shlobj.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;
using tavlo::webview2_standin::ComObject;
using tavlo::webview2_standin::make;
using tavlo::webview2_standin::Ref;

// ---- Text ----

std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string text_of(LPCWSTR text) {
    return text ? utf8(text) : std::string();
}

json nullable(LPCWSTR text) {
    return text ? json(utf8(text)) : json(nullptr);
}

// A string the caller frees with CoTaskMemFree, as every string the web view hands out.
HRESULT hand_out(std::wstring_view text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

std::string hresult_text(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(hr));
    return buffer;
}

HRESULT parse_hresult(const json& value) {
    if (value.is_number())
        return static_cast<HRESULT>(value.get<int64_t>());
    return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 16));
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += {alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '='};
    }
    return out;
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// The '*' (any run) and '?' (any one character) wildcards of request filters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The scheme and authority of an absolute address.
std::wstring_view origin_of(std::wstring_view uri) {
    const size_t authority = uri.find(L"://");
    if (authority == std::wstring_view::npos)
        return uri;
    return uri.substr(0, uri.find_first_of(L"/?#", authority + 3));
}

// A path from the environment: Windows form, or a Unix path as Wine's drive Z: names it.
std::wstring environment_path(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 || length >= 32768)
        return {};
    std::wstring path(value, length);
    if (path.starts_with(L"/")) {
        for (auto& c : path)
            if (c == L'/')
                c = L'\\';
        path = L"Z:" + path;
    }
    return path;
}

// ---- Log ----

class Log {
public:
    void write(json line) {
        std::lock_guard lock(mutex_);
        if (!opened_) {
            opened_ = true;
            const std::wstring path = environment_path(L"TAVLO_WEBVIEW2_STANDIN_LOG");
            if (!path.empty())
                file_ = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (file_ == INVALID_HANDLE_VALUE)
            return;
        // One write a line, so a reader never sees half of one.
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        DWORD written = 0;
        ::WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    std::mutex mutex_;
    bool opened_ = false;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

Log& log() {
    static Log instance;
    return instance;
}

void record(const char* event, json fields = json::object()) {
    fields["event"] = event;
    log().write(std::move(fields));
}

// ---- The UI thread and its dispatcher ----

constexpr UINT run_task_message = WM_APP + 1;
constexpr UINT_PTR wait_timer = 1;
constexpr UINT_PTR posts_timer = 2;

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

Standin& standin() {
    static Standin instance;
    return instance;
}

void run_next_action();

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_task_message) {
        auto& tasks = standin().tasks;
        if (!tasks.empty()) {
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

// Runs the task later, from the UI thread's message loop.
void post(std::function<void()> task) {
    standin().tasks.push_back(std::move(task));
    ::PostMessageW(standin().dispatcher, run_task_message, 0, 0);
}

bool busy() {
    return standin().pending_requests > 0 || standin().pending_navigations > 0;
}

// Picks the script up again once what it waits for has settled.
void resume_when_idle() {
    if (standin().waiting_for_responses && !busy()) {
        standin().waiting_for_responses = false;
        post(run_next_action);
    }
}

// S_OK on the UI thread; otherwise logs the call and refuses it as the runtime does.
HRESULT on_ui_thread(const char* method) {
    const DWORD thread = ::GetCurrentThreadId();
    if (thread == standin().ui_thread)
        return S_OK;
    record("wrong_thread", {{"method", method}, {"thread", thread}});
    return RPC_E_WRONG_THREAD;
}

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

HRESULT unimplemented(const char* method) {
    if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
        return hr;
    record("unimplemented", {{"method", method}});
    return E_NOTIMPL;
}

// ---- Events ----

template <typename Handler> class Handlers {
public:
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token)
            return E_INVALIDARG;
        token->value = standin().next_token++;
        list_.emplace_back(token->value, Ref<Handler>(handler));
        record("handler_added", {{"name", name}, {"token", token->value}});
        return S_OK;
    }
    HRESULT remove(const char* name, EventRegistrationToken token) {
        std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
        record("handler_removed", {{"name", name}, {"token", token.value}});
        return S_OK;
    }
    // Calls every handler registered when the event began; a handler's result does not matter.
    template <typename Sender, typename Args> void raise(Sender* sender, Args* args) {
        std::vector<Ref<Handler>> current;
        for (const auto& entry : list_)
            current.push_back(entry.second);
        for (const auto& handler : current)
            handler->Invoke(sender, args);
    }
    void clear() { list_.clear(); }

private:
    std::vector<std::pair<int64_t, Ref<Handler>>> list_;
};

// Events of slots the host may use but the stand-in never raises. The handler types are only declared,
// so they are kept as IUnknown, which every COM interface begins with.
struct UnraisedEvents {
    template <typename Handler>
    HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
        return handlers.add(name, reinterpret_cast<IUnknown*>(handler), token);
    }
    HRESULT remove(const char* name, EventRegistrationToken token) { return handlers.remove(name, token); }
    Handlers<IUnknown> handlers;
};

// ---- Deferral ----

class Deferral final : public ComObject<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> on_complete) : on_complete_(std::move(on_complete)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2Deferral::Complete"); FAILED(hr))
            return hr;
        if (!on_complete_)
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        post(std::exchange(on_complete_, nullptr));
        return S_OK;
    }

private:
    std::function<void()> on_complete_;
};

// ---- Headers ----

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

json headers_json(const HeaderList& headers) {
    json out = json::array();
    for (const auto& [name, value] : headers)
        out.push_back({utf8(name), utf8(value)});
    return out;
}

class HeaderIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::GetCurrentHeader");
            FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        if (index_ >= headers_.size())
            return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
        if (const HRESULT hr = hand_out(headers_[index_].first, name); FAILED(hr))
            return hr;
        return hand_out(headers_[index_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        if (const HRESULT hr =
                on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::get_HasCurrentHeader");
            FAILED(hr))
            return hr;
        return give(index_ < headers_.size(), has);
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpHeadersCollectionIterator::MoveNext");
            FAILED(hr))
            return hr;
        if (!has_next)
            return E_POINTER;
        if (index_ < headers_.size())
            ++index_;
        *has_next = index_ < headers_.size();
        return S_OK;
    }

private:
    HeaderList headers_;
    size_t index_ = 0;
};

HeaderList matching(const HeaderList& headers, LPCWSTR name) {
    HeaderList out;
    for (const auto& header : headers)
        if (equal_ignoring_case(header.first, name))
            out.push_back(header);
    return out;
}

HRESULT iterator_over(HeaderList headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
    if (!out)
        return E_POINTER;
    return make<HeaderIterator>(std::move(headers)).copy_to(out);
}

class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::GetHeader"); FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        const auto found = matching(headers_, name);
        if (found.empty())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return hand_out(found.front().second, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                         ICoreWebView2HttpHeadersCollectionIterator** out) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::GetHeaders"); FAILED(hr))
            return hr;
        if (!name)
            return E_POINTER;
        return iterator_over(matching(headers_, name), out);
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::Contains"); FAILED(hr))
            return hr;
        if (!name || !contains)
            return E_POINTER;
        *contains = !matching(headers_, name).empty();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::SetHeader"); FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        std::erase_if(headers_, [&](const auto& header) { return equal_ignoring_case(header.first, name); });
        headers_.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpRequestHeaders::RemoveHeader"); FAILED(hr))
            return hr;
        if (!name)
            return E_POINTER;
        std::erase_if(headers_, [&](const auto& header) { return equal_ignoring_case(header.first, name); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
        return on_ui_thread("ICoreWebView2HttpRequestHeaders::GetIterator",
                            [&] { return iterator_over(headers_, out); });
    }

private:
    HeaderList headers_;
};

class ResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
public:
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpResponseHeaders::AppendHeader"); FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        headers_.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpResponseHeaders::Contains"); FAILED(hr))
            return hr;
        if (!name || !contains)
            return E_POINTER;
        *contains = !matching(headers_, name).empty();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpResponseHeaders::GetHeader"); FAILED(hr))
            return hr;
        if (!name || !value)
            return E_POINTER;
        const auto found = matching(headers_, name);
        if (found.empty())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return hand_out(found.front().second, value);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                         ICoreWebView2HttpHeadersCollectionIterator** out) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2HttpResponseHeaders::GetHeaders"); FAILED(hr))
            return hr;
        if (!name)
            return E_POINTER;
        return iterator_over(matching(headers_, name), out);
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
        return on_ui_thread("ICoreWebView2HttpResponseHeaders::GetIterator",
                            [&] { return iterator_over(headers_, out); });
    }

private:
    HeaderList headers_;
};

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
void parse_header_lines(std::wstring_view text, ResponseHeaders& headers) {
    while (!text.empty()) {
        const size_t end = text.find(L"\r\n");
        const std::wstring_view line = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 2);
        const size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos)
            continue;
        std::wstring_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == L' ' || value.front() == L'\t'))
            value.remove_prefix(1);
        headers.AppendHeader(std::wstring(line.substr(0, colon)).c_str(), std::wstring(value).c_str());
    }
}

// ---- Requests and responses ----

Ref<IStream> memory_stream(const std::string& bytes) {
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, &stream)))
        return {};
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return Ref<IStream>::adopt(stream);
}

// The rest of the stream from its current position.
std::string read_rest(IStream* stream) {
    std::string out;
    if (!stream)
        return out;
    char buffer[65536];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
        out.append(buffer, read);
        if (FAILED(hr) || read == 0)
            break;
    }
    return out;
}

class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason)
        : content_(content), headers_(make<ResponseHeaders>()), status_(status), reason_(std::move(reason)) {}
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return on_ui_thread("ICoreWebView2WebResourceResponse::get_Content",
                            [&] { return content_.copy_to(content); });
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_Content"); FAILED(hr))
            return hr;
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        return on_ui_thread("ICoreWebView2WebResourceResponse::get_Headers", [&] {
            return Ref<ICoreWebView2HttpResponseHeaders>(headers_.get()).copy_to(headers);
        });
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        return on_ui_thread("ICoreWebView2WebResourceResponse::get_StatusCode",
                            [&] { return give(status_, status); });
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_StatusCode"); FAILED(hr))
            return hr;
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
        return on_ui_thread("ICoreWebView2WebResourceResponse::get_ReasonPhrase",
                            [&] { return hand_out(reason_, reason); });
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceResponse::put_ReasonPhrase"); FAILED(hr))
            return hr;
        reason_ = reason ? reason : L"";
        return S_OK;
    }
    ResponseHeaders& headers() { return *headers_.get(); }

private:
    Ref<IStream> content_;
    Ref<ResponseHeaders> headers_;
    int status_;
    std::wstring reason_;
};

// What the page receives, read through the response's own interface, whoever made it.
json describe_response(ICoreWebView2WebResourceResponse* response) {
    int status = 0;
    response->get_StatusCode(&status);
    LPWSTR reason = nullptr;
    response->get_ReasonPhrase(&reason);
    json line = {{"status", status}, {"reason", text_of(reason)}, {"headers", json::array()}};
    ::CoTaskMemFree(reason);
    ICoreWebView2HttpResponseHeaders* headers = nullptr;
    ICoreWebView2HttpHeadersCollectionIterator* iterator = nullptr;
    if (SUCCEEDED(response->get_Headers(&headers)) && headers && SUCCEEDED(headers->GetIterator(&iterator)) &&
        iterator) {
        BOOL has = FALSE;
        iterator->get_HasCurrentHeader(&has);
        while (has) {
            LPWSTR name = nullptr;
            LPWSTR value = nullptr;
            if (FAILED(iterator->GetCurrentHeader(&name, &value)))
                break;
            line["headers"].push_back({text_of(name), text_of(value)});
            ::CoTaskMemFree(name);
            ::CoTaskMemFree(value);
            iterator->MoveNext(&has);
        }
    }
    if (iterator)
        iterator->Release();
    if (headers)
        headers->Release();
    IStream* content = nullptr;
    response->get_Content(&content);
    line["body_base64"] = base64(read_rest(content));
    if (content)
        content->Release();
    return line;
}

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    Request(std::wstring uri, std::wstring method, HeaderList headers, std::optional<std::string> body)
        : uri_(std::move(uri)), method_(std::move(method)),
          headers_(make<RequestHeaders>(std::move(headers))) {
        if (body)
            content_ = memory_stream(*body);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return on_ui_thread("ICoreWebView2WebResourceRequest::get_Uri", [&] { return hand_out(uri_, uri); });
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Uri"); FAILED(hr))
            return hr;
        if (!uri)
            return E_INVALIDARG;
        uri_ = uri;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return on_ui_thread("ICoreWebView2WebResourceRequest::get_Method",
                            [&] { return hand_out(method_, method); });
    }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Method"); FAILED(hr))
            return hr;
        if (!method)
            return E_INVALIDARG;
        method_ = method;
        return S_OK;
    }
    // The body of a request that has one; null for a GET.
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return on_ui_thread("ICoreWebView2WebResourceRequest::get_Content",
                            [&] { return content_.copy_to(content); });
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequest::put_Content"); FAILED(hr))
            return hr;
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        return on_ui_thread("ICoreWebView2WebResourceRequest::get_Headers", [&] {
            return Ref<ICoreWebView2HttpRequestHeaders>(headers_.get()).copy_to(headers);
        });
    }

private:
    std::wstring uri_;
    std::wstring method_;
    Ref<RequestHeaders> headers_;
    Ref<IStream> content_;
};

class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    WebResourceRequestedArgs(Ref<Request> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                             std::function<void()> on_resolved)
        : request_(std::move(request)), context_(context), on_resolved_(std::move(on_resolved)) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_Request", [&] {
            return Ref<ICoreWebView2WebResourceRequest>(request_.get()).copy_to(request);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        return on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_Response",
                            [&] { return response_.copy_to(response); });
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
            FAILED(hr))
            return hr;
        response_ = response;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
            FAILED(hr))
            return hr;
        if (!deferral)
            return E_POINTER;
        deferred_ = true;
        return make<Deferral>(std::exchange(on_resolved_, nullptr)).copy_to(deferral);
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        if (const HRESULT hr =
                on_ui_thread("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext");
            FAILED(hr))
            return hr;
        return give(context_, context);
    }
    // After the handlers: without a deferral the request is settled now.
    void handlers_returned() {
        if (!deferred_ && on_resolved_)
            post(std::exchange(on_resolved_, nullptr));
    }
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    Ref<Request> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    std::function<void()> on_resolved_;
    Ref<ICoreWebView2WebResourceResponse> response_;
    bool deferred_ = false;
};

// ---- Navigation, window and message event arguments ----

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, uint64_t id, bool user_initiated)
        : uri_(std::move(uri)), id_(id), user_initiated_(user_initiated),
          headers_(make<RequestHeaders>(HeaderList{})) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_Uri",
                            [&] { return hand_out(uri_, uri); });
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return get_flag("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", user_initiated_,
                        value);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        return get_flag("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", false, value);
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_RequestHeaders", [&] {
            return Ref<ICoreWebView2HttpRequestHeaders>(headers_.get()).copy_to(headers);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        return get_flag("ICoreWebView2NavigationStartingEventArgs::get_Cancel", cancel_, cancel);
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
            FAILED(hr))
            return hr;
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        return on_ui_thread("ICoreWebView2NavigationStartingEventArgs::get_NavigationId",
                            [&] { return give(id_, id); });
    }
    bool cancelled() const { return cancel_; }

private:
    static HRESULT get_flag(const char* method, bool flag, BOOL* out) {
        if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
            return hr;
        return give(flag ? TRUE : FALSE, out);
    }
    std::wstring uri_;
    uint64_t id_;
    bool user_initiated_;
    bool cancel_ = false;
    Ref<RequestHeaders> headers_;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : id_(id), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess",
                            [&] { return give(success_ ? TRUE : FALSE, success); });
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus",
                            [&] { return give(status_, status); });
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        return on_ui_thread("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId",
                            [&] { return give(id_, id); });
    }

private:
    uint64_t id_;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowRequestedArgs(std::wstring uri, std::function<void()> on_resolved)
        : uri_(std::move(uri)), on_resolved_(std::move(on_resolved)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_Uri",
                            [&] { return hand_out(uri_, uri); });
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
            FAILED(hr))
            return hr;
        new_window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
        return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow",
                            [&] { return new_window_.copy_to(window); });
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
            FAILED(hr))
            return hr;
        handled_ = handled != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_Handled",
                            [&] { return give(handled_ ? TRUE : FALSE, handled); });
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        return on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated",
                            [&] { return give(TRUE, value); });
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral");
            FAILED(hr))
            return hr;
        if (!deferral)
            return E_POINTER;
        deferred_ = true;
        return make<Deferral>(std::exchange(on_resolved_, nullptr)).copy_to(deferral);
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        return unimplemented("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures");
    }
    void handlers_returned() {
        if (!deferred_ && on_resolved_)
            post(std::exchange(on_resolved_, nullptr));
    }
    json outcome() const {
        return {{"uri", utf8(uri_)},
                {"handled", handled_},
                {"new_window_set", static_cast<bool>(new_window_)},
                {"opened_popup", !handled_ && !new_window_}};
    }

private:
    std::wstring uri_;
    std::function<void()> on_resolved_;
    Ref<ICoreWebView2> new_window_;
    bool handled_ = false;
    bool deferred_ = false;
};

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring as_json, std::optional<std::wstring> as_string)
        : source_(std::move(source)), json_(std::move(as_json)), string_(std::move(as_string)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::get_Source",
                            [&] { return hand_out(source_, source); });
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override {
        return on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson",
                            [&] { return hand_out(json_, message); });
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override {
        if (const HRESULT hr =
                on_ui_thread("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
            FAILED(hr))
            return hr;
        if (!string_) {
            if (message)
                *message = nullptr;
            return E_INVALIDARG;
        }
        return hand_out(*string_, message);
    }

private:
    std::wstring source_;
    std::wstring json_;
    std::optional<std::wstring> string_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        return on_ui_thread("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind",
                            [&] { return give(kind_, kind); });
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- Settings ----

class Settings final : public ComObject<ICoreWebView2Settings> {
public:
#define TAVLO_STANDIN_SETTING(Name, index)                                                                   \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                                             \
        return get(index, value);                                                                            \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                              \
        return put(index, value);                                                                            \
    }
    TAVLO_STANDIN_SETTING(IsScriptEnabled, 0)
    TAVLO_STANDIN_SETTING(IsWebMessageEnabled, 1)
    TAVLO_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, 2)
    TAVLO_STANDIN_SETTING(IsStatusBarEnabled, 3)
    TAVLO_STANDIN_SETTING(AreDevToolsEnabled, 4)
    TAVLO_STANDIN_SETTING(AreDefaultContextMenusEnabled, 5)
    TAVLO_STANDIN_SETTING(AreHostObjectsAllowed, 6)
    TAVLO_STANDIN_SETTING(IsZoomControlEnabled, 7)
    TAVLO_STANDIN_SETTING(IsBuiltInErrorPageEnabled, 8)
#undef TAVLO_STANDIN_SETTING

private:
    static constexpr const char* names[] = {
        "IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
        "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
        "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"};
    HRESULT get(int index, BOOL* value) {
        if (const HRESULT hr =
                on_ui_thread(("ICoreWebView2Settings::get_" + std::string(names[index])).c_str());
            FAILED(hr))
            return hr;
        return give(values_[index] ? TRUE : FALSE, value);
    }
    HRESULT put(int index, BOOL value) {
        if (const HRESULT hr =
                on_ui_thread(("ICoreWebView2Settings::put_" + std::string(names[index])).c_str());
            FAILED(hr))
            return hr;
        values_[index] = value != FALSE;
        record("settings", {{"name", names[index]}, {"value", values_[index]}});
        return S_OK;
    }
    // Every switch starts on, as in the runtime.
    bool values_[9] = {true, true, true, true, true, true, true, true, true};
};

// ---- The web view ----

struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

constexpr const char* context_names[] = {"all",          "document",
                                         "stylesheet",   "image",
                                         "media",        "font",
                                         "script",       "xml_http_request",
                                         "fetch",        "text_track",
                                         "event_source", "websocket",
                                         "manifest",     "signed_exchange",
                                         "ping",         "csp_violation_report",
                                         "other"};

const char* context_name(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const auto index = static_cast<size_t>(context);
    return index < std::size(context_names) ? context_names[index] : "unknown";
}

std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(const std::string& name) {
    for (size_t i = 1; i < std::size(context_names); ++i)
        if (name == context_names[i])
            return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
    return std::nullopt;
}

// What the web view and its controller share: every call from the UI thread only, and none after the
// controller's Close, which fails them with ERROR_INVALID_STATE.
class Closable {
public:
    explicit Closable(const char* interface_name) : interface_name_(interface_name) {}

protected:
    HRESULT usable(const char* method) const {
        if (const HRESULT hr = on_ui_thread(method); FAILED(hr))
            return hr;
        return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
    }
    template <typename Body> HRESULT usable(const char* method, Body&& body) const {
        if (const HRESULT hr = usable(method); FAILED(hr))
            return hr;
        return body();
    }
    template <typename List, typename Handler>
    HRESULT add_event(List& list, const char* name, Handler* handler, EventRegistrationToken* token) {
        return usable(method_name("add_", name).c_str(), [&] { return list.add(name, handler, token); });
    }
    template <typename List>
    HRESULT remove_event(List& list, const char* name, EventRegistrationToken token) {
        return usable(method_name("remove_", name).c_str(), [&] { return list.remove(name, token); });
    }
    std::string method_name(const char* prefix, const char* name) const {
        return std::string(interface_name_) + "::" + prefix + name;
    }

    bool closed_ = false;

private:
    const char* interface_name_;
};

class WebView final : public ComObject<ICoreWebView2>, public Closable {
public:
    WebView() : Closable("ICoreWebView2"), settings_(make<Settings>()) {}
    ~WebView() override { record("released", {{"object", "ICoreWebView2"}}); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        return usable("ICoreWebView2::get_Settings",
                      [&] { return Ref<ICoreWebView2Settings>(settings_.get()).copy_to(settings); });
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        return usable("ICoreWebView2::get_Source", [&] { return hand_out(source_, uri); });
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (const HRESULT hr = usable("ICoreWebView2::Navigate"); FAILED(hr))
            return hr;
        if (!uri || !std::wstring_view(uri).contains(L':'))
            return E_INVALIDARG;
        begin_navigation(uri, false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override {
        return unimplemented("ICoreWebView2::NavigateToString");
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add_event(navigation_starting_, "NavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return remove_event(navigation_starting_, "NavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return add_event(unraised_, "ContentLoading", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return remove_event(unraised_, "ContentLoading", token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return add_event(unraised_, "SourceChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
        return remove_event(unraised_, "SourceChanged", token);
    }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return add_event(unraised_, "HistoryChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override {
        return remove_event(unraised_, "HistoryChanged", token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return add_event(navigation_completed_, "NavigationCompleted", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return remove_event(navigation_completed_, "NavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override {
        return add_event(unraised_, "FrameNavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
        return remove_event(unraised_, "FrameNavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override {
        return add_event(unraised_, "FrameNavigationCompleted", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override {
        return remove_event(unraised_, "FrameNavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return add_event(unraised_, "ScriptDialogOpening", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
        return remove_event(unraised_, "ScriptDialogOpening", token);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return add_event(unraised_, "PermissionRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        return remove_event(unraised_, "PermissionRequested", token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return add_event(process_failed_, "ProcessFailed", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return remove_event(process_failed_, "ProcessFailed", token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (const HRESULT hr = usable("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"); FAILED(hr))
            return hr;
        if (!script)
            return E_INVALIDARG;
        const std::wstring id = std::to_wstring(standin().next_script++);
        document_scripts_.emplace_back(id, script);
        record("script_added", {{"id", utf8(id)}, {"script", utf8(script)}});
        if (handler) {
            Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
            post([keep, id] { keep->Invoke(S_OK, id.c_str()); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        if (const HRESULT hr = usable("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated"); FAILED(hr))
            return hr;
        if (!id)
            return E_INVALIDARG;
        std::erase_if(document_scripts_, [&](const auto& entry) { return entry.first == id; });
        record("script_removed", {{"id", utf8(id)}});
        return S_OK;
    }
    // Nothing runs a script here: the result is always JSON null.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        if (const HRESULT hr = usable("ICoreWebView2::ExecuteScript"); FAILED(hr))
            return hr;
        if (!script)
            return E_INVALIDARG;
        record("execute_script", {{"script", utf8(script)}});
        if (handler) {
            Ref<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
            post([keep] { keep->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return unimplemented("ICoreWebView2::CapturePreview");
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (const HRESULT hr = usable("ICoreWebView2::Reload"); FAILED(hr))
            return hr;
        record("reload");
        if (!source_.empty() && source_ != L"about:blank")
            begin_navigation(source_, false);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
        if (const HRESULT hr = usable("ICoreWebView2::PostWebMessageAsJson"); FAILED(hr))
            return hr;
        if (!message || !json::accept(utf8(message)))
            return E_INVALIDARG;
        return post_to_page("json", utf8(message));
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
        if (const HRESULT hr = usable("ICoreWebView2::PostWebMessageAsString"); FAILED(hr))
            return hr;
        if (!message)
            return E_INVALIDARG;
        return post_to_page("string", utf8(message));
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add_event(web_message_, "WebMessageReceived", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return remove_event(web_message_, "WebMessageReceived", token);
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return unimplemented("ICoreWebView2::CallDevToolsProtocolMethod");
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
        return usable("ICoreWebView2::get_BrowserProcessId",
                      [&] { return give(::GetCurrentProcessId(), id); });
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
        return usable("ICoreWebView2::get_CanGoBack", [&] { return give(FALSE, value); });
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
        return usable("ICoreWebView2::get_CanGoForward", [&] { return give(FALSE, value); });
    }
    HRESULT STDMETHODCALLTYPE GoBack() override { return usable("ICoreWebView2::GoBack"); }
    HRESULT STDMETHODCALLTYPE GoForward() override { return usable("ICoreWebView2::GoForward"); }
    HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return unimplemented("ICoreWebView2::GetDevToolsProtocolEventReceiver");
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return usable("ICoreWebView2::Stop"); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add_event(new_window_, "NewWindowRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return remove_event(new_window_, "NewWindowRequested", token);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return add_event(unraised_, "DocumentTitleChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override {
        return remove_event(unraised_, "DocumentTitleChanged", token);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        return usable("ICoreWebView2::get_DocumentTitle", [&] { return hand_out(L"", title); });
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
        return unimplemented("ICoreWebView2::AddHostObjectToScript");
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
        return unimplemented("ICoreWebView2::RemoveHostObjectFromScript");
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        return unimplemented("ICoreWebView2::OpenDevToolsWindow");
    }
    HRESULT STDMETHODCALLTYPE
    add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                         EventRegistrationToken* token) override {
        return add_event(unraised_, "ContainsFullScreenElementChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override {
        return remove_event(unraised_, "ContainsFullScreenElementChanged", token);
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
        return usable("ICoreWebView2::get_ContainsFullScreenElement", [&] { return give(FALSE, value); });
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return add_event(web_resource_requested_, "WebResourceRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return remove_event(web_resource_requested_, "WebResourceRequested", token);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (const HRESULT hr = usable("ICoreWebView2::AddWebResourceRequestedFilter"); FAILED(hr))
            return hr;
        if (!uri || static_cast<size_t>(context) >= std::size(context_names))
            return E_INVALIDARG;
        filters_.push_back({uri, context});
        record("filter_added", {{"uri", utf8(uri)}, {"context", context_name(context)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (const HRESULT hr = usable("ICoreWebView2::RemoveWebResourceRequestedFilter"); FAILED(hr))
            return hr;
        if (!uri)
            return E_INVALIDARG;
        const auto removed = std::erase_if(
            filters_, [&](const Filter& filter) { return filter.uri == uri && filter.context == context; });
        if (removed == 0)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        record("filter_removed", {{"uri", utf8(uri)}, {"context", context_name(context)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return add_event(window_close_, "WindowCloseRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
        return remove_event(window_close_, "WindowCloseRequested", token);
    }

    // ---- Driven by the controller and the script ----

    // The controller's Close: the browser side goes away and lets go of every handler.
    void close() {
        closed_ = true;
        navigation_starting_.clear();
        navigation_completed_.clear();
        process_failed_.clear();
        web_message_.clear();
        new_window_.clear();
        web_resource_requested_.clear();
        window_close_.clear();
        unraised_.handlers.clear();
    }

    void begin_navigation(std::wstring uri, bool user_initiated) {
        const uint64_t id = standin().next_navigation++;
        ++standin().pending_navigations;
        Ref<WebView> self(this);
        post([self, uri, id, user_initiated] { self->navigation_starting(uri, id, user_initiated); });
    }

    const std::wstring& source() const { return source_; }

    // A request the page makes; on_done runs once it has its answer (or goes unanswered).
    void deliver_request(const std::wstring& method, const std::wstring& uri, HeaderList headers,
                         std::optional<std::string> body, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                         std::function<void(ICoreWebView2WebResourceResponse*)> on_done) {
        if (closed_) {
            on_done(nullptr);
            return;
        }
        if (!filtered(uri, context)) {
            record("request_unfiltered",
                   {{"method", utf8(method)}, {"uri", utf8(uri)}, {"context", context_name(context)}});
            on_done(nullptr);
            return;
        }
        const int64_t id = standin().next_request++;
        record("request", {{"id", id},
                           {"method", utf8(method)},
                           {"uri", utf8(uri)},
                           {"context", context_name(context)},
                           {"headers", headers_json(headers)},
                           {"body_base64", body ? json(base64(*body)) : json(nullptr)}});
        ++standin().pending_requests;
        auto request = make<Request>(uri, method, std::move(headers), std::move(body));
        // The arguments hold the continuation, and the continuation the arguments: the cycle ends when
        // the request is settled.
        auto args_slot = std::make_shared<Ref<WebResourceRequestedArgs>>();
        auto settle = [args_slot, id, uri, method, on_done] {
            const Ref<WebResourceRequestedArgs> args = std::move(*args_slot);
            ICoreWebView2WebResourceResponse* response = args ? args->response() : nullptr;
            if (response) {
                json line = {{"id", id}, {"uri", utf8(uri)}};
                line.update(describe_response(response));
                record("response", std::move(line));
            } else {
                record("request_passed_on", {{"id", id}, {"method", utf8(method)}, {"uri", utf8(uri)}});
            }
            on_done(response);
            --standin().pending_requests;
            resume_when_idle();
        };
        *args_slot = make<WebResourceRequestedArgs>(request, context, settle);
        Ref<WebResourceRequestedArgs> args = *args_slot;
        web_resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
        args->handlers_returned();
    }

    void new_window_requested(const std::wstring& uri) {
        if (closed_)
            return;
        auto args_slot = std::make_shared<Ref<NewWindowRequestedArgs>>();
        auto settle = [args_slot] {
            const Ref<NewWindowRequestedArgs> args = std::move(*args_slot);
            record("new_window", args->outcome());
        };
        *args_slot = make<NewWindowRequestedArgs>(uri, settle);
        Ref<NewWindowRequestedArgs> args = *args_slot;
        new_window_.raise(static_cast<ICoreWebView2*>(this), args.get());
        args->handlers_returned();
    }

    // The page posts a message; the host hears of it later, from the message loop, and only of the
    // top document's.
    void web_message(const std::wstring& as_json, std::optional<std::wstring> as_string, bool from_frame) {
        if (closed_)
            return;
        if (!document_messages_enabled_) {
            record("web_message_refused", {{"source", utf8(source_)}});
            return;
        }
        if (from_frame) {
            record("frame_web_message", {{"source", utf8(source_)}});
            return;
        }
        Ref<WebView> self(this);
        post([self, source = source_, as_json, as_string = std::move(as_string)] {
            if (self->closed_)
                return;
            record("web_message_delivered", {{"source", utf8(source)}});
            auto args = make<WebMessageArgs>(source, as_json, as_string);
            self->web_message_.raise(static_cast<ICoreWebView2*>(self.get()), args.get());
        });
    }

    // A document the host did not navigate to takes the top place.
    void show_document(const std::wstring& uri) {
        if (closed_)
            return;
        source_ = uri;
        ++document_generation_;
        record("document_shown", {{"uri", utf8(uri)}});
    }

    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        if (closed_)
            return;
        record("process_failed", {{"kind", static_cast<int>(kind)}});
        auto args = make<ProcessFailedArgs>(kind);
        process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }

    void window_close_requested() {
        if (closed_)
            return;
        record("window_close_requested");
        window_close_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    }

private:
    HRESULT post_to_page(const char* kind, std::string message) {
        // The runtime fails the post; it does not document with which code.
        if (!document_messages_enabled_)
            return E_ACCESSDENIED;
        record("post_web_message", {{kind, message}, {"document", utf8(source_)}});
        ++standin().posts;
        Ref<WebView> self(this);
        post([self, generation = document_generation_, document = source_] {
            const bool arrived = !self->closed_ && generation == self->document_generation_;
            record(arrived ? "page_received_message" : "page_missed_message", {{"document", utf8(document)}});
        });
        return S_OK;
    }

    bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
        for (const auto& filter : filters_)
            if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
                wildcard_match(filter.uri, uri))
                return true;
        return false;
    }

    void navigation_starting(const std::wstring& uri, uint64_t id, bool user_initiated) {
        if (closed_) {
            navigation_completed(id, uri, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return;
        }
        record("navigation_starting", {{"id", id}, {"uri", utf8(uri)}, {"user_initiated", user_initiated}});
        auto args = make<NavigationStartingArgs>(uri, id, user_initiated);
        navigation_starting_.raise(static_cast<ICoreWebView2*>(this), args.get());
        if (args->cancelled()) {
            record("navigation_cancelled", {{"id", id}, {"uri", utf8(uri)}});
            navigation_completed(id, uri, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return;
        }
        source_ = uri;
        ++document_generation_;
        BOOL enabled = TRUE;
        settings_->get_IsWebMessageEnabled(&enabled);
        document_messages_enabled_ = enabled != FALSE;
        Ref<WebView> self(this);
        deliver_request(L"GET", uri, {}, std::nullopt, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                        [self, id, uri](ICoreWebView2WebResourceResponse* response) {
                            int status = 0;
                            if (response)
                                response->get_StatusCode(&status);
                            // Nothing answers outside the filters: no network here.
                            const auto error = response ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                        : static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(13);
                            Ref<WebView> again = self;
                            post([again, id, uri, status, error] {
                                again->navigation_completed(id, uri, status >= 200 && status < 400, error);
                            });
                        });
    }

    void navigation_completed(uint64_t id, const std::wstring& uri, bool success,
                              COREWEBVIEW2_WEB_ERROR_STATUS error) {
        --standin().pending_navigations;
        resume_when_idle();
        if (closed_)
            return;
        record("navigation_completed", {{"id", id},
                                        {"uri", utf8(uri)},
                                        {"success", success},
                                        {"web_error_status", success ? 0 : static_cast<int>(error)}});
        auto args = make<NavigationCompletedArgs>(id, success,
                                                  success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : error);
        navigation_completed_.raise(static_cast<ICoreWebView2*>(this), args.get());
        if (success) {
            json ids = json::array();
            for (const auto& entry : document_scripts_)
                ids.push_back(utf8(entry.first));
            record("document_created", {{"uri", utf8(uri)}, {"scripts", ids}});
        }
        if (!standin().actions_started) {
            standin().actions_started = true;
            post(run_next_action);
        }
    }

    Ref<Settings> settings_;
    std::wstring source_ = L"about:blank";
    // Counts the documents shown, so that a post meant for one does not reach the next.
    uint64_t document_generation_ = 0;
    bool document_messages_enabled_ = true;
    std::vector<Filter> filters_;
    std::vector<std::pair<std::wstring, std::wstring>> document_scripts_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_;
    UnraisedEvents unraised_;
};

// The one web view of the process, which the script acts on.
WebView* current_web_view = nullptr;

// ---- The controller ----

class Controller final : public ComObject<ICoreWebView2Controller>, public Closable {
public:
    Controller(HWND parent, HWND child)
        : Closable("ICoreWebView2Controller"), parent_(parent), child_(child), web_view_(make<WebView>()) {
        current_web_view = web_view_.get();
    }
    ~Controller() override {
        close_now();
        record("released", {{"object", "ICoreWebView2Controller"}});
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        return usable("ICoreWebView2Controller::get_IsVisible",
                      [&] { return give(visible_ ? TRUE : FALSE, visible); });
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::put_IsVisible"); FAILED(hr))
            return hr;
        visible_ = visible != FALSE;
        ::ShowWindow(child_, visible_ ? SW_SHOWNA : SW_HIDE);
        record("visible", {{"value", visible_}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        return usable("ICoreWebView2Controller::get_Bounds", [&] { return give(bounds_, bounds); });
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::put_Bounds"); FAILED(hr))
            return hr;
        bounds_ = bounds;
        ::MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                     FALSE);
        record(
            "bounds",
            {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        return usable("ICoreWebView2Controller::get_ZoomFactor", [&] { return give(zoom_, zoom); });
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::put_ZoomFactor"); FAILED(hr))
            return hr;
        if (zoom <= 0)
            return E_INVALIDARG;
        zoom_ = zoom;
        record("zoom", {{"value", zoom}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
        return add_event(unraised_, "ZoomFactorChanged", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
        return remove_event(unraised_, "ZoomFactorChanged", token);
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
        if (const HRESULT hr = put_Bounds(bounds); FAILED(hr))
            return hr;
        return put_ZoomFactor(zoom);
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::MoveFocus"); FAILED(hr))
            return hr;
        ::SetFocus(child_);
        record("focus", {{"reason", static_cast<int>(reason)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add_event(unraised_, "MoveFocusRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
        return remove_event(unraised_, "MoveFocusRequested", token);
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                           EventRegistrationToken* token) override {
        return add_event(unraised_, "GotFocus", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) override {
        return remove_event(unraised_, "GotFocus", token);
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                            EventRegistrationToken* token) override {
        return add_event(unraised_, "LostFocus", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) override {
        return remove_event(unraised_, "LostFocus", token);
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) override {
        return add_event(unraised_, "AcceleratorKeyPressed", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        return remove_event(unraised_, "AcceleratorKeyPressed", token);
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        return usable("ICoreWebView2Controller::get_ParentWindow", [&] { return give(parent_, parent); });
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::put_ParentWindow"); FAILED(hr))
            return hr;
        if (!::IsWindow(parent))
            return E_INVALIDARG;
        parent_ = parent;
        ::SetParent(child_, parent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        if (const HRESULT hr = usable("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
            FAILED(hr))
            return hr;
        record("parent_moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2Controller::Close"); FAILED(hr))
            return hr;
        if (closed_)
            return S_OK;
        close_now();
        record("controller_closed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        return usable("ICoreWebView2Controller::get_CoreWebView2",
                      [&] { return Ref<ICoreWebView2>(web_view_.get()).copy_to(web_view); });
    }

private:
    void close_now() {
        if (closed_)
            return;
        closed_ = true;
        web_view_->close();
        unraised_.handlers.clear();
        if (current_web_view == web_view_.get())
            current_web_view = nullptr;
        if (::IsWindow(child_))
            ::DestroyWindow(child_);
    }

    HWND parent_;
    HWND child_;
    Ref<WebView> web_view_;
    RECT bounds_{};
    double zoom_ = 1.0;
    bool visible_ = true;
    UnraisedEvents unraised_;
};

// ---- The environment ----

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    ~Environment() override { record("released", {{"object", "ICoreWebView2Environment"}}); }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2Environment::CreateCoreWebView2Controller");
            FAILED(hr))
            return hr;
        if (!handler)
            return E_POINTER;
        record("controller_requested", {{"parent", reinterpret_cast<uintptr_t>(parent)}});
        Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
        HRESULT failure = standin().controller_failure;
        HWND child = nullptr;
        if (!::IsWindow(parent))
            failure = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        if (SUCCEEDED(failure)) {
            // The web view's window is in place before this call returns.
            child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                      parent, nullptr, this_module(), nullptr);
            if (!child)
                failure = HRESULT_FROM_WIN32(::GetLastError());
        }
        if (FAILED(failure)) {
            post([keep, failure] {
                record("controller_failed", {{"hresult", hresult_text(failure)}});
                keep->Invoke(failure, nullptr);
            });
            return S_OK;
        }
        post([keep, parent, child] {
            auto controller = make<Controller>(parent, child);
            record("controller_created");
            keep->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        if (const HRESULT hr = on_ui_thread("ICoreWebView2Environment::CreateWebResourceResponse");
            FAILED(hr))
            return hr;
        if (!response)
            return E_POINTER;
        if (const HRESULT failure = std::exchange(standin().next_response_failure, S_OK); FAILED(failure)) {
            record("response_creation_failed", {{"hresult", hresult_text(failure)}});
            *response = nullptr;
            return failure;
        }
        auto created = make<Response>(content, status, reason ? reason : L"");
        if (headers)
            parse_header_lines(headers, created->headers());
        return Ref<ICoreWebView2WebResourceResponse>(created.get()).copy_to(response);
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        return on_ui_thread("ICoreWebView2Environment::get_BrowserVersionString",
                            [&] { return hand_out(L"0.0.0.0 stand-in", version); });
    }
    HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                   EventRegistrationToken* token) override {
        return on_ui_thread("ICoreWebView2Environment::add_NewBrowserVersionAvailable",
                            [&] { return unraised_.add("NewBrowserVersionAvailable", handler, token); });
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
        return on_ui_thread("ICoreWebView2Environment::remove_NewBrowserVersionAvailable",
                            [&] { return unraised_.remove("NewBrowserVersionAvailable", token); });
    }

private:
    UnraisedEvents unraised_;
};

// ---- The script ----

std::wstring wide_field(const json& action, const char* name) {
    const auto found = action.find(name);
    return found != action.end() && found->is_string() ? wide(found->get<std::string>()) : std::wstring();
}

HeaderList header_fields(const json& action) {
    HeaderList headers;
    if (const auto found = action.find("headers"); found != action.end() && found->is_object())
        for (const auto& [name, value] : found->items())
            headers.emplace_back(wide(name),
                                 wide(value.is_string() ? value.get<std::string>() : value.dump()));
    return headers;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_field(const json& action,
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT fallback) {
    if (const auto found = action.find("context"); found != action.end() && found->is_string())
        if (const auto context = context_named(found->get<std::string>()))
            return *context;
    return fallback;
}

COREWEBVIEW2_PROCESS_FAILED_KIND process_failed_kind(const json& action) {
    const auto found = action.find("kind");
    if (found == action.end())
        return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    if (found->is_number())
        return static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(found->get<int>());
    const std::string kind = found->get<std::string>();
    if (kind == "browser_process_exited")
        return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (kind == "render_process_unresponsive")
        return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
    return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
}

void load_script() {
    auto& state = standin();
    const std::wstring path = environment_path(L"TAVLO_WEBVIEW2_STANDIN_SCRIPT");
    if (path.empty())
        return;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) {
        record("script_error", {{"line", 0}, {"message", "the script cannot be opened"}});
        return;
    }
    std::string text;
    int number = 0;
    while (std::getline(file, text)) {
        ++number;
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        json action = json::parse(text, nullptr, false);
        if (!action.is_object() || !action.contains("action") || !action["action"].is_string()) {
            record("script_error", {{"line", number}, {"message", "not a JSON object with an action"}});
            continue;
        }
        action["line"] = number;
        const std::string name = action["action"];
        try {
            if (name == "fail_environment") {
                state.environment_failure = parse_hresult(action.at("hresult"));
                state.environment_failure_via_handler = action.value("via", "return") == "handler";
            } else if (name == "fail_controller") {
                state.controller_failure = parse_hresult(action.at("hresult"));
            } else {
                state.actions.push_back(std::move(action));
            }
        } catch (const std::exception& error) {
            record("script_error", {{"line", number}, {"message", error.what()}});
        }
    }
}

// Plays the script's actions one at a time, each from its own turn of the message loop.
void run_next_action() {
    auto& state = standin();
    if (state.next_action >= state.actions.size()) {
        if (busy()) {
            state.waiting_for_responses = true;
            return;
        }
        if (!state.script_done) {
            state.script_done = true;
            record("script_done");
        }
        return;
    }
    const json action = state.actions[state.next_action++];
    const std::string name = action["action"];
    WebView* web_view = current_web_view;
    try {
        if (name == "wait_responses") {
            if (busy()) {
                state.waiting_for_responses = true;
                return;
            }
        } else if (name == "wait_ms") {
            ::SetTimer(state.dispatcher, wait_timer, action.at("ms").get<UINT>(), nullptr);
            return;
        } else if (name == "wait_posts") {
            state.awaited_posts = action.at("count").get<size_t>();
            state.posts_deadline = ::GetTickCount64() + 20000;
            ::SetTimer(state.dispatcher, posts_timer, 20, nullptr);
            return;
        } else if (!web_view) {
            record("script_error", {{"line", action["line"]}, {"message", "no web view to act on"}});
        } else if (name == "get") {
            web_view->deliver_request(L"GET", wide_field(action, "uri"), header_fields(action), std::nullopt,
                                      context_field(action, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER),
                                      [](ICoreWebView2WebResourceResponse*) {});
        } else if (name == "post") {
            HeaderList headers = header_fields(action);
            if (matching(headers, L"Content-Type").empty())
                headers.emplace_back(L"Content-Type", L"text/plain;charset=UTF-8");
            const std::wstring uri = wide_field(action, "uri");
            // The body of a cross-origin POST is not there when the request is intercepted.
            std::optional<std::string> body;
            if (origin_of(uri) == origin_of(web_view->source()))
                body = action.value("body", std::string());
            web_view->deliver_request(L"POST", uri, std::move(headers), std::move(body),
                                      context_field(action, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH),
                                      [](ICoreWebView2WebResourceResponse*) {});
        } else if (name == "navigate") {
            web_view->begin_navigation(wide_field(action, "uri"), true);
        } else if (name == "new_window") {
            web_view->new_window_requested(wide_field(action, "uri"));
        } else if (name == "message") {
            const bool from_frame = action.value("frame", false);
            if (action.contains("string"))
                web_view->web_message(wide(json(action["string"]).dump()), wide_field(action, "string"),
                                      from_frame);
            else
                web_view->web_message(wide_field(action, "json"), std::nullopt, from_frame);
        } else if (name == "show_document") {
            web_view->show_document(wide_field(action, "uri"));
        } else if (name == "fail_next_response") {
            state.next_response_failure = parse_hresult(action.at("hresult"));
        } else if (name == "process_failed") {
            web_view->process_failed(process_failed_kind(action));
        } else if (name == "window_close") {
            web_view->window_close_requested();
        } else {
            record("script_error", {{"line", action["line"]}, {"message", "unknown action " + name}});
        }
    } catch (const std::exception& error) {
        record("script_error", {{"line", action["line"]}, {"message", error.what()}});
    }
    post(run_next_action);
}

json option_text(ICoreWebView2EnvironmentOptions* options, auto get) {
    if (!options)
        return nullptr;
    LPWSTR value = nullptr;
    if (FAILED((options->*get)(&value)) || !value)
        return nullptr;
    json out = utf8(value);
    ::CoTaskMemFree(value);
    return out;
}

// The folder the runtime would use: the one given, else "<executable>.WebView2" beside the executable.
std::wstring user_data_folder(PCWSTR given) {
    if (given && *given)
        return given;
    wchar_t executable[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, executable, MAX_PATH);
    return std::wstring(executable, length) + L".WebView2";
}

} // namespace

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    record(
        "create_environment",
        {{"browser_folder", nullable(browserExecutableFolder)},
         {"user_data_folder", nullable(userDataFolder)},
         {"additional_arguments",
          option_text(environmentOptions, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments)},
         {"language", option_text(environmentOptions, &ICoreWebView2EnvironmentOptions::get_Language)},
         {"target_version",
          option_text(environmentOptions,
                      &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion)}});
    auto& state = standin();
    if (state.ui_thread != 0) {
        if (const HRESULT hr = on_ui_thread("CreateCoreWebView2EnvironmentWithOptions"); FAILED(hr))
            return hr;
    }
    if (!environmentCreatedHandler)
        return E_POINTER;
    APTTYPE apartment{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT apartment_result = ::CoGetApartmentType(&apartment, &qualifier);
    HRESULT refusal = S_OK;
    if (apartment_result == CO_E_NOTINITIALIZED)
        refusal = CO_E_NOTINITIALIZED;
    else if (SUCCEEDED(apartment_result) && apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)
        refusal = RPC_E_CHANGED_MODE;
    if (FAILED(refusal)) {
        record("environment_failed", {{"hresult", hresult_text(refusal)}, {"via", "return"}});
        return refusal;
    }
    if (state.ui_thread == 0) {
        state.ui_thread = ::GetCurrentThreadId();
        if (!create_dispatcher())
            return HRESULT_FROM_WIN32(::GetLastError());
        load_script();
    }
    HRESULT failure = state.environment_failure;
    if (FAILED(failure) && !state.environment_failure_via_handler) {
        record("environment_failed", {{"hresult", hresult_text(failure)}, {"via", "return"}});
        return failure;
    }
    const std::wstring folder = user_data_folder(userDataFolder);
    if (SUCCEEDED(failure)) {
        const int created = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS)
            failure = HRESULT_FROM_WIN32(static_cast<DWORD>(created));
    }
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(environmentCreatedHandler);
    post([keep, failure, folder] {
        if (FAILED(failure)) {
            record("environment_failed", {{"hresult", hresult_text(failure)}, {"via", "handler"}});
            keep->Invoke(failure, nullptr);
            return;
        }
        auto environment = make<Environment>();
        record("environment_created", {{"user_data_folder", utf8(folder)}});
        keep->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
