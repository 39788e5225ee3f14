// The script of page actions the stand-in plays once the first navigation has completed.
#include "script.hpp"
#include "http_headers.hpp"
#include "log.hpp"
#include "text.hpp"
#include "ui_thread.hpp"
#include "web_view.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tavlo::webview2_standin {

namespace {

// Reads a script with one JSON object a line and plays it against the current web view. Loading
// applies the failure settings to the shared state at once and queues the other actions with their
// line numbers. Playing takes one queued action a call, turns its fields into a web view call and
// posts itself for the next. Waits break that chain by returning early, leaving a timer or a flag
// in the shared state from which play resumes. Bad lines and failing actions are logged as
// script_error and do not stop the rest.
std::wstring wide_field(const json& action, const char* name) {
    const auto found = action.find(name);
    return found != action.end() && found->is_string() ? wide(found->get<std::string>()) : std::wstring();
}

// Values that are not strings are written as their JSON text, so {"X-Count": 3} gives the header
// value 3. A missing or non-object field gives an empty list.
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
    // A missing field, a value that is not a string and an unknown name all end in the fallback.
    if (const auto found = action.find("context"); found != action.end() && found->is_string())
        if (const auto context = context_named(found->get<std::string>()))
            return *context;
    return fallback;
}

// Accepts a number, cast as it is with no range check, or one of the names below. A missing kind
// or an unknown name means the render process exited. Any other JSON type makes the string
// conversion throw, which run_next_action catches and logs.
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

} // namespace

void load_script() {
    auto& state = standin();
    const std::wstring path = environment_path(L"TAVLO_WEBVIEW2_STANDIN_SCRIPT");
    // No script named means nothing to queue, and no error is logged.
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
        // Blank lines count too, so logged numbers match what an editor shows.
        ++number;
        // The file is opened as binary, so a line ending in CRLF keeps its carriage return, which
        // has to count as blank here.
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Parsing with exceptions off yields a discarded value for bad text; that is not an
        // object, so the check below catches it.
        json action = json::parse(text, nullptr, false);
        if (!action.is_object() || !action.contains("action") || !action["action"].is_string()) {
            record("script_error", {{"line", number}, {"message", "not a JSON object with an action"}});
            continue;
        }
        // Stored in the action so that an error while playing can still name its line in the
        // script.
        action["line"] = number;
        // Copied out, because the action itself may be moved into the queue below.
        const std::string name = action["action"];
        try {
            // The two settings here are applied while loading, wherever they stand in the script,
            // and do not become queued actions. A later line of the same kind replaces an earlier
            // one.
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

void run_next_action() {
    auto& state = standin();
    if (state.next_action >= state.actions.size()) {
        // The end of the script also waits for outstanding work. The flag marks that play is held
        // up, and nothing is posted here, so this function must be called again before script_done
        // is logged.
        if (busy()) {
            state.waiting_for_responses = true;
            return;
        }
        // The end can be reached more than once, but script_done is logged only the first time.
        if (!state.script_done) {
            state.script_done = true;
            record("script_done");
        }
        return;
    }
    // The index moves on before the action runs, so a call that resumes after a wait starts with
    // the following action.
    const json action = state.actions[state.next_action++];
    const std::string name = action["action"];
    WebView* web_view = current_web_view;
    try {
        if (name == "wait_responses") {
            // When nothing is outstanding the wait is over at once and control falls through to
            // the post at the end.
            if (busy()) {
                state.waiting_for_responses = true;
                return;
            }
        } else if (name == "wait_ms") {
            ::SetTimer(state.dispatcher, wait_timer, action.at("ms").get<UINT>(), nullptr);
            return;
        } else if (name == "wait_posts") {
            // A missing count throws before the timer is started, so the action is logged as an
            // error and play goes on. Otherwise the timer ticks every 20 ms, with a deadline 20000
            // ms from now.
            state.awaited_posts = action.at("count").get<size_t>();
            state.posts_deadline = ::GetTickCount64() + 20000;
            ::SetTimer(state.dispatcher, posts_timer, 20, nullptr);
            return;
        } else if (!web_view) {
            // The waits are tested before this branch and so work without a web view; each action
            // below it needs one.
            record("script_error", {{"line", action["line"]}, {"message", "no web view to act on"}});
        } else if (name == "get") {
            web_view->deliver_request(L"GET", wide_field(action, "uri"), header_fields(action), std::nullopt,
                                      context_field(action, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER),
                                      [](ICoreWebView2WebResourceResponse*) {});
        } else if (name == "post") {
            HeaderList headers = header_fields(action);
            // Added only when the script gives no type of its own; it is the type a browser sends
            // for a plain string body.
            if (matching(headers, L"Content-Type").empty())
                headers.emplace_back(L"Content-Type", L"text/plain;charset=UTF-8");
            const std::wstring uri = wide_field(action, "uri");
            // The body of a cross-origin POST is not there when the request is intercepted.
            std::optional<std::string> body;
            // A same-origin post without a body field gets an empty body, which is different from
            // the absent one left for another origin.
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
            // A string message is passed in both forms: the text hi goes as the JSON "hi", quotes
            // included, and as plain hi. A json message is passed on as written, with no plain
            // string.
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
    // Reached after errors as well, so one bad action does not end the script. Posting instead of
    // calling lets other messages be handled between actions.
    post(run_next_action);
}

} // namespace tavlo::webview2_standin
