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
#include "environment.hpp"
#include "log.hpp"
#include "script.hpp"
#include "shell/windows/webview2_interfaces.hpp"
#include "text.hpp"
#include "ui_thread.hpp"

#include <shlobj.h>
#include <string>

namespace tavlo::webview2_standin {

namespace {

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

} // namespace tavlo::webview2_standin

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    using namespace tavlo::webview2_standin;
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
