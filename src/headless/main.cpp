// tavlo-headless: the real dispatcher and core without a window, driven by JSON lines.
//
// Input, one object per line: {"id":1,"cmd":"get_settings","args":{}} ("bytes" in place of "args"
// sends a raw bytes payload). Output, one object per line: {"id":1,"ok":...}, {"id":1,"error":...}
// and {"event":"tavlo-operation","payload":...}, in the order they happen. At the end of input the
// harness waits for running tasks and exits 0.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/startup.hpp"
#include "headless/headless_app.hpp"
#include "platform/environment.hpp"
#include "tls/tls_library.hpp"
#include "json/value.hpp"

using namespace tavlo;

namespace {

struct Harness {
    std::shared_ptr<headless::HeadlessApp> app = std::make_shared<headless::HeadlessApp>();
    command::AppState state;
    command::TaskRunner tasks;
    std::atomic<bool> input_ended = false;
    std::atomic<int> pending_calls = 0;
};

json::OrderedJson answer_line(const json::OrderedJson& id, const command::CommandOutcome& outcome) {
    json::OrderedJson line;
    line["id"] = id;
    if (outcome)
        line["ok"] = *outcome;
    else
        line["error"] = outcome.error();
    return line;
}

void handle_line(Harness& harness, const std::string& line) {
    auto parsed = json::parse_value(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
        std::string reason = parsed ? "each line must be an object with a string \"cmd\"" : parsed.error();
        harness.app->write_line(answer_line(nullptr, std::unexpected(json::OrderedJson(reason))));
        return;
    }
    json::OrderedJson id =
        parsed->contains("id") ? json::to_ordered((*parsed)["id"]) : json::OrderedJson(nullptr);
    command::CommandCall call;
    call.name = (*parsed)["cmd"].get<std::string>();
    if (!parsed->contains("bytes")) {
        call.arguments = parsed->contains("args") ? (*parsed)["args"] : nlohmann::json::object();
        // The line parsed above, so it parses again.
        if (auto exact = json::parse_exact_value(line); exact && exact->find("args"))
            call.exact_arguments = *exact->find("args");
    }
    ++harness.pending_calls;
    call.respond = [&harness, id](command::CommandOutcome outcome) {
        harness.app->write_line(answer_line(id, outcome));
        --harness.pending_calls;
        harness.app->wake();
    };
    command::CommandContext context{harness.state, harness.app, harness.tasks};
    std::string name = call.name;
    if (!app::invoke_handler(context, std::move(call))) {
        harness.app->write_line(
            answer_line(id, std::unexpected(json::OrderedJson(app::command_not_found_text(name)))));
        --harness.pending_calls;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else can touch OpenSSL, so its first start is the one that decides.
    if (!tls::init_tls_library()) {
        std::cerr << "secure networking must initialise: the cryptography library could not be initialised\n";
        return 101;
    }
    platform::fill_platform_environment();
    // Never freed: the update library's threads may ask the state's gate until the process ends.
    static Harness* const harness = new Harness();
    if (auto client = app::create_startup_client(); !client) {
        std::cerr << client.error() << '\n';
        return 101;
    } else {
        harness->state.client = std::move(*client);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--setup")
            app::setup_app(harness->app, harness->state);
    }

    std::thread input([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            if (!harness->app->run_on_main_thread([line] { handle_line(*harness, line); }))
                break;
        }
        harness->input_ended = true;
        harness->app->wake();
    });
    int code = harness->app->run([] { return harness->input_ended && harness->pending_calls == 0; });
    if (!harness->input_ended) {
        // Asked to exit while input was still open: end now, as the window would.
        std::fflush(stdout);
        std::_Exit(code);
    }
    input.join();
    harness->tasks.wait_idle();
    std::fflush(stdout);
    return code;
}
