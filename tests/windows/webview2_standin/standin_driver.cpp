// tavlo-webview2-standin-driver.exe MODE [USER_DATA_FOLDER]: a small web view host for the stand-in
// loader's own tests. It loads WebView2Loader.dll from its own folder and hosts one web view the way the
// window must: filters before the first navigation, the app origin served from WebResourceRequested,
// channel POSTs answered later through the deferral from the UI thread, navigations elsewhere
// cancelled, new windows refused, a reload after a process failure, window.close() ending the program.
//
// MODE: "host" as above; "wrong-thread" also calls into the web view and completes a deferral from
// another thread, on purpose, and prints what it got back; "mta" and "no-com" start without the
// single-threaded apartment the loader needs.
//
// Standard output, one line each: "environment HRESULT", "controller HRESULT", "script_id ID",
// "execute_script JSON", "wrong_thread NAME HRESULT", and "synchronous NAME" if a completion handler or
// event ran inside the call that caused it. Exit code: 0 after window.close(), 1 when the environment or
// controller cannot be made, 3 after a synchronous callback.
#include "com_object.hpp"
#include "shell/windows/webview2_interfaces.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

// Set once in wmain, then read by on_controller and answer to decide whether the calls from
// another thread are made.
std::wstring mode;
// A depth rather than a flag, because a handler may itself use calling: leaving an inner call must
// not make an outer one look finished.
int inside_call = 0;
// Set by check_asynchronous and not reset, so one synchronous callback turns the final exit code
// into 3 however the rest of the run goes.
bool synchronous = false;
HWND host_window = nullptr;
// This pointer and the two below each own one reference, gained in on_environment or on_controller
// and given back when the host window gets WM_DESTROY.
ICoreWebView2Environment* environment = nullptr;
ICoreWebView2Controller* controller = nullptr;
ICoreWebView2* web_view = nullptr;
// Posted to host_window with a PendingAnswer pointer in lparam; whoever handles the message takes
// over that object.
constexpr UINT answer_message = WM_APP + 7;

// Each line is flushed at once, because standard output into a pipe is buffered and a reader would
// otherwise see nothing until the program ends.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Eight digits with leading zeros, so E_FAIL prints as 0x80004005 and S_OK as 0x00000000. With the
// terminator that is 11 characters, which fits the buffer.
std::string hex(HRESULT hr) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lx", static_cast<unsigned long>(hr));
    return buffer;
}

// Null gives an empty string. Each code unit from 128 up becomes one '?', so a character stored as
// a surrogate pair turns into two.
std::string narrow(LPCWSTR text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// Marks a call into the web view; a handler that runs while it lasts ran synchronously.
template <typename F> auto calling(F&& call) {
    ++inside_call;
    // The result is kept so that the depth can be lowered after the call has returned; the
    // callable must therefore return a value, which is why the callers' lambdas return the
    // HRESULT.
    auto result = call();
    --inside_call;
    return result;
}

// A depth above zero means the call that caused this handler is still on the stack. If Navigate
// raised NavigationStarting before returning, the depth would be 1 here and the name would be
// printed.
void check_asynchronous(const char* name) {
    if (inside_call > 0) {
        synchronous = true;
        say(std::string("synchronous ") + name);
    }
}

// A COM handler around a function.
template <typename Interface, typename... Args>
class Handler final : public tavlo::webview2_standin::ComObject<Interface> {
public:
    // The name is kept as a bare pointer, so it has to outlive the handler; the callers pass
    // string literals.
    Handler(const char* name, std::function<HRESULT(Args...)> body) : name_(name), body_(std::move(body)) {}
    // The check comes before the body, because the body may enter calling itself and would then
    // change the depth being tested.
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        check_asynchronous(name_);
        return body_(args...);
    }

private:
    const char* name_;
    std::function<HRESULT(Args...)> body_;
};

// The new handler's own reference, let go of once the call it is passed to has taken one.
template <typename Interface> struct Passed {
    // Takes over the count of 1 that a new ComObject starts with. The callee's AddRef makes it 2,
    // and the destructor brings it back to 1, leaving the callee as sole owner.
    explicit Passed(Interface* created) : handler(created) {}
    // A copy would release the same reference twice. Returning a Passed from handler still works,
    // since the returned temporary is built in place.
    Passed(const Passed&) = delete;
    Interface* handler;
    // The temporary lives until the end of the full expression, so this runs only after the call
    // it was passed to has returned.
    ~Passed() { handler->Release(); }
    operator Interface*() const { return handler; }
};

// The interface and the Invoke parameter types are spelled out at each use, as they cannot be
// deduced from a lambda; only Body is deduced.
template <typename Interface, typename... Args, typename Body>
Passed<Interface> handler(const char* name, Body body) {
    return Passed<Interface>(new Handler<Interface, Args...>(name, std::move(body)));
}

// Fixed options for the loader to read: the getters hand out constant values, and the setters
// refuse with E_NOTIMPL.
class Options final : public tavlo::webview2_standin::ComObject<ICoreWebView2EnvironmentOptions> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return give(L"--standin-driver", value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(L"en-GB", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(L"99.0.1150.38", value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    // Each getter returns a fresh CoTaskMemAlloc block that the caller must free. The size counts
    // the terminator: "en-GB" needs 6 characters of 2 bytes, 12 in all.
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        // wstring::copy writes no terminator, so the next line adds it.
        text.copy(*out, text.size());
        (*out)[text.size()] = L'\0';
        return S_OK;
    }
};

// Consumes a string received through an out parameter: it is converted and then freed, so the
// pointer must not be used afterwards. Null is accepted and gives an empty string.
std::string take(LPWSTR text) {
    std::string out = narrow(text);
    ::CoTaskMemFree(text);
    return out;
}

// A null stream, as for a request without a body, gives an empty string. Read may report the end
// with S_FALSE, which still counts as success, so the loop relies on the byte count to stop.
std::string read_all(IStream* stream) {
    std::string out;
    char buffer[4096];
    ULONG read = 0;
    while (stream && SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        out.append(buffer, read);
    return out;
}

// The caller owns the returned reference. TRUE ties the memory to the stream, so the last Release
// frees both.
IStream* stream_of(const std::string& bytes) {
    IStream* stream = nullptr;
    ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    const LARGE_INTEGER start{};
    // Writing leaves the position at the end; without going back to the start, a reader would get
    // no bytes.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Builds the response and attaches it to args, dropping its own reference to each object once that
// object has been passed on or used. It does not complete a deferral; for a deferred request the
// caller does that afterwards.
void respond(ICoreWebView2WebResourceRequestedEventArgs* args, int status, const std::string& body,
             const wchar_t* headers) {
    IStream* content = stream_of(body);
    ICoreWebView2WebResourceResponse* response = nullptr;
    // Any status other than 200 gets the reason "Not Found", which suits the two values the
    // callers pass, 200 and 404.
    environment->CreateWebResourceResponse(content, status, status == 200 ? L"OK" : L"Not Found", headers,
                                           &response);
    content->Release();
    ICoreWebView2HttpResponseHeaders* response_headers = nullptr;
    response->get_Headers(&response_headers);
    response_headers->AppendHeader(L"Cache-Control", L"no-store");
    response_headers->Release();
    args->put_Response(response);
    response->Release();
}

// A channel call waiting for its answer, handed from the event to the UI thread's queue.
struct PendingAnswer {
    // args and deferral each carry a reference of their own, which answer releases.
    ICoreWebView2WebResourceRequestedEventArgs* args;
    ICoreWebView2Deferral* deferral;
    std::string origin;
    std::string body;
};

// Runs inside the event. Page requests are answered before it returns, while a channel call is
// packed into a PendingAnswer, posted to the host window and finished by answer.
HRESULT on_web_resource_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    args->get_Request(&request);
    LPWSTR uri_text = nullptr;
    request->get_Uri(&uri_text);
    const std::string uri = take(uri_text);
    if (uri.starts_with("http://ipc.localhost/")) {
        auto* pending = new PendingAnswer{args, nullptr, "", ""};
        // The extra reference keeps args usable after the handler returns, until answer has put
        // the response.
        args->AddRef();
        // The deferral has to be taken before the handler returns, since it is what keeps the
        // request open without a response.
        args->GetDeferral(&pending->deferral);
        ICoreWebView2HttpRequestHeaders* headers = nullptr;
        request->get_Headers(&headers);
        LPWSTR origin = nullptr;
        // A request without an Origin header leaves the origin empty instead of failing.
        if (SUCCEEDED(headers->GetHeader(L"Origin", &origin)))
            pending->origin = take(origin);
        headers->Release();
        IStream* content = nullptr;
        request->get_Content(&content);
        pending->body = read_all(content);
        if (content)
            content->Release();
        // Answered later, as a task's answer is.
        ::PostMessageW(host_window, answer_message, 0, reinterpret_cast<LPARAM>(pending));
    } else if (uri.ends_with("/missing")) {
        respond(args, 404, "", L"Content-Type: text/plain");
    } else {
        respond(args, 200, "page " + uri.substr(uri.find('/', 7)), L"Content-Type: text/html\r\nX-Driver: 1");
    }
    request->Release();
    return S_OK;
}

// Called from host_procedure on the UI thread, after the event handler has returned. It owns
// pending and releases everything in it.
void answer(PendingAnswer* pending) {
    if (mode == L"wrong-thread") {
        HRESULT off_thread = S_OK;
        // The join makes the UI thread wait, so the captured references stay valid and the result
        // is there to print. The regular completion below still follows.
        std::thread([&] { off_thread = pending->deferral->Complete(); }).join();
        say("wrong_thread Complete " + hex(off_thread));
    }
    respond(pending->args, 200, "{\"origin\":\"" + pending->origin + "\",\"body\":\"" + pending->body + "\"}",
            L"Content-Type: application/json");
    // Completing ends the wait for a response, so it must come after respond has put one.
    pending->deferral->Complete();
    pending->deferral->Release();
    pending->args->Release();
    delete pending;
}

// Prints on failure only, so a normal run shows no "add" lines.
void add_event(const char* name, HRESULT hr) {
    if (FAILED(hr))
        say(std::string("add ") + name + " " + hex(hr));
}

// Sets up the web view in a fixed order: settings and bounds, filters, event handlers, the
// document script, and last the first navigation, so that the first page already passes through
// all of them.
void on_controller(ICoreWebView2Controller* created) {
    controller = created;
    // The controller is only lent to the completion handler, so keeping it in the global needs a
    // reference of its own. get_CoreWebView2 below already returns one for web_view.
    controller->AddRef();
    controller->get_CoreWebView2(&web_view);
    ICoreWebView2Settings* settings = nullptr;
    web_view->get_Settings(&settings);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    controller->put_Bounds(RECT{0, 0, 800, 600});

    // Every registration overwrites this one token. It is not used for removal, so the handlers
    // stay registered for as long as the web view keeps them.
    EventRegistrationToken token{};
    // WebResourceRequested is raised only for addresses that match a filter. These two cover the
    // app's pages and the channel, which on_web_resource_requested then tells apart by prefix.
    web_view->AddWebResourceRequestedFilter(L"http://tavlo.localhost/*",
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    web_view->AddWebResourceRequestedFilter(L"http://ipc.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    add_event("WebResourceRequested",
              web_view->add_WebResourceRequested(
                  handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebResourceRequestedEventArgs*>("WebResourceRequested",
                                                                       on_web_resource_requested),
                  &token));
    add_event("NavigationStarting",
              web_view->add_NavigationStarting(
                  handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2NavigationStartingEventArgs*>(
                      "NavigationStarting",
                      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                          LPWSTR uri = nullptr;
                          args->get_Uri(&uri);
                          // The slash after the host is part of the prefix, so a longer host name
                          // such as tavlo.localhost.example does not pass.
                          if (!take(uri).starts_with("http://tavlo.localhost/"))
                              args->put_Cancel(TRUE);
                          return S_OK;
                      }),
                  &token));
    add_event("NewWindowRequested",
              web_view->add_NewWindowRequested(
                  handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2NewWindowRequestedEventArgs*>(
                      "NewWindowRequested",
                      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                          // Marked as handled with no window supplied, so the request opens
                          // nothing.
                          return args->put_Handled(TRUE);
                      }),
                  &token));
    add_event("ProcessFailed",
              web_view->add_ProcessFailed(
                  handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                          ICoreWebView2ProcessFailedEventArgs*>(
                      "ProcessFailed", [](ICoreWebView2* sender,
                                          ICoreWebView2ProcessFailedEventArgs*) { return sender->Reload(); }),
                  &token));
    add_event("WebMessageReceived",
              web_view->add_WebMessageReceived(
                  handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebMessageReceivedEventArgs*>(
                      "WebMessageReceived",
                      [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                          // The message goes back to the page as it came, and its text is freed
                          // only after that call.
                          LPWSTR message = nullptr;
                          args->get_WebMessageAsJson(&message);
                          sender->PostWebMessageAsJson(message);
                          ::CoTaskMemFree(message);
                          // This handler starts a web view call of its own, so a completion that
                          // ran inside ExecuteScript would be reported as synchronous.
                          return calling([&] {
                              return sender->ExecuteScript(
                                  L"window.answered = true",
                                  handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
                                      "ExecuteScript", [](HRESULT, LPCWSTR result) {
                                          say("execute_script " + narrow(result));
                                          return S_OK;
                                      }));
                          });
                      }),
                  &token));
    // DestroyWindow delivers WM_DESTROY before it returns, so the controller is closed and the
    // globals are released while this handler is still running.
    add_event("WindowCloseRequested",
              web_view->add_WindowCloseRequested(
                  handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
                      "WindowCloseRequested",
                      [](ICoreWebView2*, IUnknown*) {
                          ::DestroyWindow(host_window);
                          return S_OK;
                      }),
                  &token));
    // The script is requested before Navigate so that it applies to the first document. Its id
    // arrives later through the handler, and the navigation below does not wait for it.
    calling([&] {
        return web_view->AddScriptToExecuteOnDocumentCreated(
            L"window.driver = true",
            handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                "AddScriptToExecuteOnDocumentCreated", [](HRESULT, LPCWSTR id) {
                    say("script_id " + narrow(id));
                    return S_OK;
                }));
    });

    if (mode == L"wrong-thread") {
        HRESULT navigate = S_OK;
        HRESULT put_setting = S_OK;
        // The thread borrows the globals and settings by reference, and the join ends it before
        // they can change. settings is therefore released only after this block.
        std::thread([&] {
            navigate = web_view->Navigate(L"http://tavlo.localhost/from-another-thread");
            put_setting = settings->put_IsScriptEnabled(FALSE);
        }).join();
        say("wrong_thread Navigate " + hex(navigate));
        say("wrong_thread put_IsScriptEnabled " + hex(put_setting));
    }
    settings->Release();
    calling([&] { return web_view->Navigate(L"http://tavlo.localhost/index.html"); });
}

// Handles two messages itself: the posted answers, and the destruction of the window, which tears
// everything down and ends the message loop.
LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == answer_message) {
        answer(reinterpret_cast<PendingAnswer*>(lparam));
        return 0;
    }
    if (message == WM_DESTROY) {
        // The pointers are tested because the window may be destroyed before the controller has
        // been delivered, and they are set to null so that they cannot be released twice.
        if (controller) {
            // Close shuts the web view down explicitly; releasing references alone would leave
            // that to whoever holds the last one.
            controller->Close();
            controller->Release();
            controller = nullptr;
        }
        if (web_view) {
            web_view->Release();
            web_view = nullptr;
        }
        if (environment) {
            environment->Release();
            environment = nullptr;
        }
        ::PostQuitMessage(synchronous ? 3 : 0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Reports the outcome and, on success, makes the host window and asks for a controller. It returns
// S_OK even on failure, because the failure reaches wmain as the exit code in the quit message.
HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created) {
    say("environment " + hex(result));
    if (FAILED(result)) {
        ::PostQuitMessage(1);
        return S_OK;
    }
    environment = created;
    environment->AddRef();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = host_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TavloStandinDriver";
    ::RegisterClassW(&window_class);
    // Created without WS_VISIBLE and never shown, so the web view gets a parent window but nothing
    // appears on screen.
    host_window = ::CreateWindowExW(0, window_class.lpszClassName, L"driver", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                    600, nullptr, nullptr, window_class.hInstance, nullptr);
    // Failure can arrive in two ways: as the outcome given to the handler, or as this call's own
    // result. Both print a "controller" line and quit with 1.
    const HRESULT hr = calling([&] {
        return environment->CreateCoreWebView2Controller(
            host_window,
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>("CreateCoreWebView2Controller",
                                              [](HRESULT outcome, ICoreWebView2Controller* made) {
                                                  say("controller " + hex(outcome));
                                                  if (FAILED(outcome)) {
                                                      ::PostQuitMessage(1);
                                                      return S_OK;
                                                  }
                                                  on_controller(made);
                                                  return S_OK;
                                              }));
    });
    if (FAILED(hr)) {
        say("controller " + hex(hr));
        ::PostQuitMessage(1);
    }
    return S_OK;
}

} // namespace

// Starts the chain and then only pumps messages: the environment handler asks for the controller,
// whose handler starts the first navigation, and the quit message brings back the exit code.
int wmain(int argc, wchar_t** argv) {
    mode = argc > 1 ? argv[1] : L"host";
    // Without a second argument the loader gets null and chooses the user data folder itself.
    const wchar_t* user_data = argc > 2 ? argv[2] : nullptr;
    if (mode == L"mta")
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    else if (mode != L"no-com")
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    wchar_t own[MAX_PATH];
    // The buffer is filled while the arguments are evaluated, before the constructor reads it, and
    // the returned length says how much to take.
    std::wstring folder(own, ::GetModuleFileNameW(nullptr, own, MAX_PATH));
    folder.resize(folder.find_last_of(L'\\') + 1);
    // The full path picks the loader beside this program, and the flag makes its own dependencies
    // be looked for in that folder first.
    HMODULE loader =
        ::LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) {
        say("loader missing");
        return 1;
    }
    auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    // The object starts with one reference, which is dropped right after the call; a loader that
    // needs the options longer has to hold its own.
    auto* options = new Options();
    const HRESULT hr = calling([&] {
        return create(
            nullptr, user_data, options,
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*>("CreateCoreWebView2EnvironmentWithOptions", on_environment));
    });
    options->Release();
    // An immediate failure prints the same kind of line as on_environment. It returns without
    // entering the loop, where no handler would be left to post the quit message.
    if (FAILED(hr)) {
        say("environment " + hex(hr));
        return 1;
    }
    MSG message;
    // Callbacks and posted answers are delivered from this loop. The comparison with 0 ends it on
    // WM_QUIT and also on the -1 that GetMessageW returns for an error.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The flag is checked again here because the paths that quit with 1 do not look at it; a
    // synchronous callback takes precedence over that code.
    return synchronous ? 3 : static_cast<int>(message.wParam);
}
