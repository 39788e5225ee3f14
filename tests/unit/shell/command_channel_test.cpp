// The shared command channel under both windows' origins: preflight, access check, who may read an
// answer, the built-in commands, dispatch of own commands, the responder's one answer, and calls and
// answers carried as web messages.
#include <gtest/gtest.h>

#include <future>

#include "command/app_state.hpp"
#include "command/task_runner.hpp"
#include "shell/channel/ipc_call.hpp"
#include "shell/channel/permissions.hpp"
#include "shell/common/channel_message.hpp"
#include "shell/common/command_channel.hpp"
#include "unit/support/null_app_handle.hpp"

using namespace tavlo;
using namespace tavlo::shell;

namespace {

using test_support::NullHandle;

// Stands in for the real window and only counts, so a test can tell that a command reached the
// window exactly once.
struct RecordingWindow final : WindowControls {
    int drags = 0;
    int toggles = 0;
    void start_dragging() override { ++drags; }
    void toggle_maximized() override { ++toggles; }
};

// Compares names exactly, including letter case, and returns the first match. The placeholder for
// an absent header makes a failed comparison readable.
std::string header(const ShellResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "(none)";
}

// A channel behind one window's page origin.
struct Fixture {
    // Has no trailing slash; own_call adds one to form the page's address.
    std::string origin;
    channel::GrantTable grants = channel::GrantTable::for_main_window();
    command::AppState state;
    command::TaskRunner tasks;
    RecordingWindow window;
    // Must stay below grants and origin: members are initialised in the order they are declared,
    // and the channel is built from both.
    CommandChannel channel{grants, origin};

    explicit Fixture(std::string page_origin) : origin(std::move(page_origin)) {}

    // A call from the window's own page.
    ChannelRequest own_call(std::string path, std::string body = "{}") const {
        // Meets every condition of the access check: POST, the own origin in the header, a page
        // address under that origin, and the main web view. The refusal tests start from this call
        // and spoil parts of it.
        return {"POST",         std::move(path), origin, origin + "/", true, "text/plain;charset=UTF-8",
                std::move(body)};
    }

    // Turns the callback style of the channel into a plain return value. State and tasks are
    // shared by all calls of one fixture, while the app handle is new for each call.
    ShellResponse send(const ChannelRequest& request) {
        std::promise<ShellResponse> answer;
        auto future = answer.get_future();
        // The callback may capture the local promise by reference because get() below does not
        // return before the answer is set. A second answer would make set_value throw, and a call
        // that is never answered would block the test here.
        channel.handle(
            request, [&](ShellResponse response) { answer.set_value(std::move(response)); },
            command::CommandContext{state, std::make_shared<NullHandle>(), tasks}, window);
        return future.get();
    }
};

// The Linux window's origin, the Windows window's, and a development server's.
class CommandChannelTest : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Origins, CommandChannelTest,
                         ::testing::Values("tavlo://localhost", "http://tavlo.localhost",
                                           "http://localhost:1420"));

} // namespace

// Both preflights succeed and differ only in who may read the answer. A foreign page gets through
// so that its real call is sent and its refusal can be read; the refusal itself happens on that
// call.
TEST_P(CommandChannelTest, PreflightLetsThePageOriginThroughAndOthersOnlyToTheirRefusal) {
    Fixture f(GetParam());
    auto own = f.own_call("/set_update_activity");
    own.method = "OPTIONS";
    // Copied after the method was changed, so this one is a preflight too.
    auto foreign = own;
    foreign.origin_header = "http://elsewhere.example";
    for (const auto& [request, readable_by] :
         {std::pair{own, f.origin}, std::pair{foreign, std::string("*")}}) {
        auto answer = f.send(request);
        EXPECT_EQ(answer.status, 204);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), readable_by);
        EXPECT_EQ(header(answer, "Access-Control-Allow-Methods"), "POST");
        EXPECT_EQ(header(answer, "Access-Control-Allow-Headers"), "Content-Type");
    }
}

// Each row must be refused with the same kind of text, which names the command in its decoded
// form, and "*" must let any caller read it.
TEST_P(CommandChannelTest, RefusesCallsFromElsewhereReadablyAndRunsNone) {
    Fixture f(GetParam());
    struct Case {
        const char* what;
        ChannelRequest request;
        std::string command;
    };
    // Would succeed as it stands, so a refusal below comes from what the row changes. Had it run
    // all the same, it would leave handler 1 behind for event "e".
    auto listen = f.own_call("/shell%3Aevents.listen", R"({"event":"e","handler":1})");
    // Works on a copy, so the changes of one row do not carry over to the next.
    auto with = [&](auto change) {
        auto request = listen;
        change(request);
        return request;
    };
    const Case cases[] = {
        {"a foreign origin", with([](auto& r) { r.origin_header = "http://elsewhere.example"; }),
         "shell:events.listen"},
        {"no origin", with([](auto& r) { r.origin_header.reset(); }), "shell:events.listen"},
        {"a foreign page behind the own origin",
         with([](auto& r) { r.page_uri = "http://elsewhere.example/"; }), "shell:events.listen"},
        {"a page that only starts like the origin", with([&](auto& r) { r.page_uri = f.origin + ".evil/"; }),
         "shell:events.listen"},
        {"another web view", with([](auto& r) { r.from_main_view = false; }), "shell:events.listen"},
        {"a GET", with([](auto& r) { r.method = "GET"; }), "shell:events.listen"},
        {"a built-in outside the grants", with([](auto& r) { r.path = "/shell%3Ashell.open"; }),
         "shell:shell.open"},
        {"an own command from a foreign origin", with([](auto& r) {
             // An own command has to pass the same check as the built-in ones, before its
             // arguments matter: the body here is still the one meant for listen.
             r.path = "/set_update_activity";
             r.origin_header = "http://elsewhere.example";
         }),
         "set_update_activity"},
    };
    for (const auto& c : cases) {
        auto answer = f.send(c.request);
        EXPECT_EQ(answer.status, 400) << c.what;
        // The body is a JSON string, so the expected text is dumped with its quotes and escapes.
        EXPECT_EQ(answer.body_text(), json::OrderedJson(channel::command_refused_text(c.command)).dump())
            << c.what;
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "*") << c.what;
    }
    // The status alone would not prove that nothing ran; an empty handler list shows that no
    // refused listen call took effect.
    EXPECT_TRUE(f.channel.listeners().handlers_of("e").empty());
}

// These calls pass the access check, so even their failures go to the page's origin only. That
// separates a 400 for bad arguments or an unknown command from a 400 for refused access, which is
// readable by "*".
TEST_P(CommandChannelTest, AnswersTheOwnPageOnlyToItsOrigin) {
    Fixture f(GetParam());
    struct Case {
        std::string path;
        std::string body;
        int status;
        // The exact JSON body, quotes included. Left empty where only the status counts, as for
        // "{busy", which is not valid JSON, and for a handler given as a string instead of a
        // number.
        std::string answer;
    };
    const Case cases[] = {
        {"/set_update_activity", R"({"busy":false})", 200, "null"},
        {"/set_update_activity", "{}", 400,
         R"("invalid args `busy` for command `set_update_activity`: command set_update_activity missing required key busy")"},
        {"/set_update_activity", "{busy", 400, ""},
        {"/no_such_command", "{}", 400, R"("Command no_such_command not found")"},
        // Granted to the page but not offered by the shell.
        {"/shell%3Aevents.emit", R"({"event":"e"})", 400, R"("Command shell:events.emit not found")"},
        {"/shell%3Aevents.listen", R"({"event":"e","handler":"1"})", 400, ""},
    };
    for (const auto& c : cases) {
        auto answer = f.send(f.own_call(c.path, c.body));
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body;
        if (!c.answer.empty()) {
            EXPECT_EQ(answer.body_text(), c.answer) << c.path << " " << c.body;
        }
        EXPECT_EQ(answer.content_type, "application/json");
        EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), f.origin) << c.path;
    }
}

// Subscriptions are kept per event, and their state carries over from call to call within the one
// channel.
TEST_P(CommandChannelTest, KeepsSubscriptionsAndPassesWindowCommandsToTheWindow) {
    Fixture f(GetParam());
    for (const char* body :
         {R"({"event":"tavlo-operation","handler":3})", R"({"event":"tavlo-operation","handler":1})",
          R"({"event":"other","handler":2})"})
        EXPECT_EQ(f.send(f.own_call("/shell%3Aevents.listen", body)).status, 200);
    // Handler 3 was registered before handler 1, yet the list comes back in ascending order.
    EXPECT_EQ(f.channel.listeners().handlers_of("tavlo-operation"), (std::vector<long long>{1, 3}));
    EXPECT_EQ(
        f.send(f.own_call("/shell%3Aevents.unlisten", R"({"event":"tavlo-operation","handler":3})")).status,
        200);
    EXPECT_EQ(f.channel.listeners().handlers_of("tavlo-operation"), (std::vector<long long>{1}));
    f.channel.listeners().clear();
    // Event "other" still had handler 2 until the clear, so this shows that clear drops the
    // handlers of every event, not just of the one tested above.
    EXPECT_TRUE(f.channel.listeners().handlers_of("other").empty());

    EXPECT_EQ(f.send(f.own_call("/shell%3Awindows.start_dragging")).status, 200);
    EXPECT_EQ(f.send(f.own_call("/shell%3Awindows.drag_region_toggle_maximize")).status, 200);
    // One call each, so a mix-up of the two commands would show as counts of 2 and 0.
    EXPECT_EQ(f.window.drags, 1);
    EXPECT_EQ(f.window.toggles, 1);
}

// The inner blocks matter, because leaving them destroys the responders. The first has answered,
// so its end sends nothing; the second has not, so its end sends the error. That makes two
// responses in all.
TEST(ChannelResponder, AnswersOnceAndADroppedCallStillGetsItsAnswer) {
    std::vector<ShellResponse> sent;
    {
        ChannelResponder responder([&](ShellResponse r) { sent.push_back(std::move(r)); },
                                   "http://tavlo.localhost");
        responder.answer(json::OrderedJson{{"a", 1}});
        // Has no effect, since the first answer already went out; sent[0] below still holds 1.
        responder.answer(json::OrderedJson{{"a", 2}});
    }
    {
        ChannelResponder dropped([&](ShellResponse r) { sent.push_back(std::move(r)); },
                                 "http://tavlo.localhost");
    }
    // Stops the test here on a wrong count, because the lines below index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].status, 200);
    EXPECT_EQ(sent[0].body_text(), R"({"a":1})");
    EXPECT_EQ(sent[1].status, 400);
    EXPECT_EQ(sent[1].body_text(), R"("The command ended without an answer.")");
    // The answer sent on destruction carries the origin header as well, so the page can read why
    // its call failed.
    EXPECT_EQ(header(sent[1], "Access-Control-Allow-Origin"), "http://tavlo.localhost");
}

// A page is local only if its address is the origin itself or goes on with a path. Text that
// merely starts with the origin, such as the ".evil/" and ":8080/" rows, must count as foreign.
TEST_P(CommandChannelTest, WebMessageCallsAreJudgedByTheSendingPagesAddress) {
    Fixture f(GetParam());
    const std::pair<std::string, bool> senders[] = {
        {f.origin + "/", true},
        {f.origin + "/settings?tab=1#top", true},
        {f.origin, true},
        {f.origin + ".evil/", false},
        {f.origin + ":8080/", false},
        {"http://elsewhere.example/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& [page, local] : senders) {
        // A web message has no HTTP headers, so the origin is derived from the sender's address.
        // The content type stays empty, and the arguments are still read as JSON, as the local
        // rows show.
        ChannelCall call{"shell:events.listen",         std::string(channel::origin_of(page)), page, true, "",
                         R"({"event":"e","handler":5})"};
        std::promise<ShellResponse> answer;
        f.channel.handle_call(
            call, [&](ShellResponse response) { answer.set_value(std::move(response)); },
            command::CommandContext{f.state, std::make_shared<NullHandle>(), f.tasks}, f.window);
        auto got = answer.get_future().get();
        EXPECT_EQ(got.status, local ? 200 : 400) << page;
        // A refused call must leave no subscription behind, an accepted one exactly one.
        EXPECT_EQ(f.channel.listeners().handlers_of("e").size(), local ? 1u : 0u) << page;
        // Each row starts without handlers; otherwise the handler of a local row would be counted
        // again in the refused row after it.
        f.channel.listeners().clear();
    }
}

TEST(ChannelMessage, ReadsThePagesCallsAndNothingElse) {
    auto call = read_channel_message(R"({"id":"k-1","command":"save_settings","arguments":"{\"a\":1.0}"})");
    ASSERT_TRUE(call);
    // The id keeps its JSON quotes, so it can go into the answer message as it is.
    EXPECT_EQ(call->id, R"("k-1")");
    EXPECT_EQ(call->command, "save_settings");
    // The arguments stay the text the page wrote, numbers as written.
    EXPECT_EQ(call->arguments, R"({"a":1.0})");
    // A message counts as a call only if id, command and arguments are all there and all strings.
    // A numeric id, arguments given as an object, a missing command and text that is not a JSON
    // object each yield nothing.
    for (const char* other :
         {R"("a string")", R"({"id":1,"command":"x","arguments":"{}"})",
          R"({"id":"1","command":"x","arguments":{}})", R"({"id":"1","arguments":"{}"})", "[1]", "{", ""})
        EXPECT_FALSE(read_channel_message(other)) << other;
}

// The status chooses the key: 200 puts the body under "ok" and 400 puts it under "error". The body
// is already JSON, so it appears as a value and is not quoted a second time.
TEST(ChannelMessage, AnswersCarryTheIdAndTheValueOrTheError) {
    ShellResponse ok{200, "application/json", {}, {}};
    std::string list = R"([{"productId":"velsa.talvek"}])";
    ok.body.assign(list.begin(), list.end());
    EXPECT_EQ(channel_answer_message(R"("k-1")", ok), R"({"id":"k-1","ok":[{"productId":"velsa.talvek"}]})");
    ShellResponse refused{400, "application/json", {}, {}};
    std::string text = R"("Command x not allowed for this page")";
    refused.body.assign(text.begin(), text.end());
    EXPECT_EQ(channel_answer_message(R"("k-2")", refused),
              R"({"id":"k-2","error":"Command x not allowed for this page"})");
    // An empty body becomes null; with nothing after "ok" the message would not be valid JSON.
    EXPECT_EQ(channel_answer_message(R"("k-3")", ShellResponse{200, "application/json", {}, {}}),
              R"({"id":"k-3","ok":null})");
}
