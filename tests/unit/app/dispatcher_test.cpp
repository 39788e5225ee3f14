// The dispatcher: exact name matching, argument texts, main-thread and task commands.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/dispatcher.hpp"
#include "unit/support/null_app_handle.hpp"

using namespace tavlo;
using namespace tavlo::app;
using namespace tavlo::command;

namespace {

using test_support::NullHandle;

// Runs commands through invoke_handler and checks name matching, the text for each wrong argument
// and the thread a spawned task runs on. Fixture builds a context from its own state and task
// runner, and its call method turns the answer callback into a return value by means of a promise
// and a future. The result has two layers: an empty optional means the name matched no command,
// while a filled one holds the command's value or error.
struct Fixture {
    AppState state;
    TaskRunner tasks;
    CommandContext context{state, std::make_shared<NullHandle>(), tasks};

    // Answers a call and waits for its answer (task commands answer from their own thread).
    std::optional<CommandOutcome> call(std::string name, std::optional<nlohmann::json> args) {
        std::promise<CommandOutcome> answer;
        auto future = answer.get_future();
        // The callback holds the promise by reference, so once the call is accepted this function
        // must stay until the answer has arrived; the blocking get at the end sees to that.
        CommandCall c{std::move(name), std::move(args),
                      [&](CommandOutcome o) { answer.set_value(std::move(o)); }, std::nullopt};
        // When no command takes the name, nobody will fill the promise, so waiting on the future
        // would hang.
        if (!invoke_handler(context, std::move(c)))
            return std::nullopt;
        return future.get();
    }
};

} // namespace

TEST(Dispatcher, MatchesNamesExactly) {
    Fixture f;
    EXPECT_TRUE(f.call("get_tavlo_update_status", nlohmann::json::object()));
    EXPECT_FALSE(f.call("Get_tavlo_update_status", nlohmann::json::object()));
    // A trailing blank is enough to miss: names are not trimmed.
    EXPECT_FALSE(f.call("get_tavlo_update_status ", nlohmann::json::object()));
    EXPECT_FALSE(f.call("", nlohmann::json::object()));
    EXPECT_EQ(command_not_found_text("x y"), "Command x y not found");
}

TEST(Dispatcher, RejectsArgumentsWithTheirTexts) {
    Fixture f;
    struct Case {
        std::optional<nlohmann::json> args;
        std::string error;
    };
    const std::string prefix = "invalid args `busy` for command `set_update_activity`: ";
    const Case cases[] = {
        {nlohmann::json::object(), prefix + "command set_update_activity missing required key busy"},
        {nlohmann::json{{"busy", nullptr}}, prefix + "invalid type: null, expected a boolean"},
        {nlohmann::json{{"busy", "true"}}, prefix + "invalid type: string \"true\", expected a boolean"},
        {nlohmann::json{{"busy", 1}}, prefix + "invalid type: integer `1`, expected a boolean"},
        {nlohmann::json{{"busy", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a boolean"},
        {nlohmann::json{{"busy", nlohmann::json::array()}},
         prefix + "invalid type: sequence, expected a boolean"},
        {nlohmann::json{{"busy", nlohmann::json::object()}},
         prefix + "invalid type: map, expected a boolean"},
        {std::nullopt,
         prefix + "command set_update_activity expected a value for key busy but the IPC call used a "
                  "bytes payload"},
    };
    for (const auto& c : cases) {
        auto outcome = f.call("set_update_activity", c.args);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome) << c.error;
        EXPECT_EQ(outcome->error(), json::OrderedJson(c.error));
    }
    // Keys the command does not know are no reason for rejection, and success carries a null
    // value.
    auto accepted = f.call("set_update_activity", nlohmann::json{{"busy", false}, {"ignored", 1}});
    ASSERT_TRUE(accepted && *accepted);
    EXPECT_TRUE((*accepted)->is_null());
}

TEST(Dispatcher, TaskCommandsAnswerFromTheirOwnThread) {
    Fixture f;
    // A task entry of the real table would need the network; the runner itself is what matters here.
    std::promise<std::thread::id> ran_on;
    f.tasks.spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
    // Locals die in reverse order, so ran_on goes before the fixture's runner; the task, which
    // uses it by reference, must be finished by then.
    f.tasks.wait_idle();
}
