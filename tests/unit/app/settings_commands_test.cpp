// Tests of the decoding of the save_settings argument and its rejection texts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/settings_commands.hpp"
#include "command/update_activity_gate.hpp"
#include "settings/settings_json.hpp"
#include "unit/settings/settings_profile.hpp"
#include "json/exact_value.hpp"
#include "json/value.hpp"

namespace tavlo::settings {
namespace {

using DecodeSettingsArgument = testing::SettingsProfile;

// Sends save_settings arguments through the decoder and the command, checking the rejection texts,
// the accepted forms and the refusal during an update. decode_text parses its text twice, to a
// plain value and to an exact one that keeps numbers as written, and hands both to decode, which
// wraps them in CommandArgs. The last test calls the command itself, with an update gate it has
// first driven into the in-progress state.
constexpr std::string_view prefix = "invalid args `settings` for command `save_settings`: ";

// Without an exact value the pointer stays null, as in the case where there are no JSON arguments
// at all.
Result<TavloSettings> decode(const std::optional<nlohmann::json>& arguments,
                             const json::ExactValue* exact = nullptr) {
    command::CommandArgs args("save_settings", arguments, exact);
    return app::decode_settings_argument(args);
}

// The arguments as the command channel hands them over: parsed, and with their numbers as written.
Result<TavloSettings> decode_text(std::string_view arguments) {
    // Both forms are needed: 18446744073709551616 is one more than a 64-bit unsigned integer can
    // hold, yet the expected text quotes it digit for digit.
    auto parsed = json::parse_value(arguments);
    auto exact = json::parse_exact_value(arguments);
    if (!parsed || !exact)
        return failure("unparsable test input");
    // The exact value is lent by address and lives only until this function returns.
    return decode(*parsed, &*exact);
}

TEST_F(DecodeSettingsArgument, WrapsEveryReaderText) {
    struct Case {
        std::string_view arguments;
        std::string_view reason;
    };
    // Keys match by case, so "Settings" counts as missing. 256 is one above the u8 maximum of 255,
    // and the eleven-element array is refused for its length although its leading elements are
    // acceptable.
    const Case cases[] = {
        {"{}", "command save_settings missing required key settings"},
        {R"({"Settings":{}})", "command save_settings missing required key settings"},
        {R"({"settings":"{}"})", "invalid type: string \"{}\", expected struct TavloSettings"},
        {R"({"settings":null})", "invalid type: null, expected struct TavloSettings"},
        {R"({"settings":1.5})", "invalid type: floating point `1.5`, expected struct TavloSettings"},
        {R"({"settings":{"schema":256}})", "invalid value: integer `256`, expected u8"},
        {R"({"settings":[3,"en",true,false,false,"","",true,false,true,1]})",
         "invalid length 11, expected fewer elements in array"},
        // Numbers no 64-bit type holds are named as written, as the file reader names them.
        {R"({"settings":{"schema":18446744073709551616}})",
         "invalid value: integer `18446744073709551616`, expected u8"},
        {R"({"settings":[-99999999999999999999]})",
         "invalid value: integer `-99999999999999999999`, expected u8"},
    };
    for (const Case& c : cases) {
        auto decoded = decode_text(c.arguments);
        ASSERT_FALSE(decoded) << c.arguments;
        EXPECT_EQ(decoded.error(), std::string(prefix) + std::string(c.reason)) << c.arguments;
    }
    // An empty optional stands for a call whose payload was bytes, not JSON.
    auto bytes = decode(std::nullopt);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(),
              std::string(prefix) +
                  "command save_settings expected a value for key settings but the IPC call used a "
                  "bytes payload");
}

TEST_F(DecodeSettingsArgument, GivesTheFileReadersTextForTheSameValue) {
    // The values are picked for their spelling: 2 to the power of 128, a float that equals 1, an
    // integer too big for u8 in array form, and a negative zero where a string belongs.
    for (std::string_view settings : {R"({"schema":340282366920938463463374607431768211456})",
                                      R"({"schema":0.1e1})", R"([256])", R"({"language":-0})"}) {
        auto from_file = parse_settings_json(settings);
        auto from_argument = decode_text(std::string(R"({"settings":)") + std::string(settings) + "}");
        ASSERT_FALSE(from_file) << settings;
        ASSERT_FALSE(from_argument) << settings;
        // The file's text names a position; the argument's carries none.
        EXPECT_TRUE(from_file.error().starts_with(from_argument.error().substr(prefix.size()) + " at line 1"))
            << from_file.error() << " / " << from_argument.error();
    }
}

TEST_F(DecodeSettingsArgument, TakesAnObjectOrAnArray) {
    // An empty object is accepted and yields the defaults; the neighbouring key "other" does no
    // harm.
    auto empty = decode_text(R"({"settings":{},"other":1})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, default_settings());
    auto object = decode_text(R"({"settings":{"theme":"dark","language":"de","installAudioUnit":true}})");
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->language, "de");
    EXPECT_TRUE(object->install_audio_unit);
    // An array fills the fields by position: 3 is the schema, "es" the language and false
    // install_vst3. It may stop before the last field.
    auto array = decode_text(R"({"settings":[3,"es",false]})");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->language, "es");
    EXPECT_FALSE(array->install_vst3);
}

TEST_F(DecodeSettingsArgument, SaveIsRefusedWhileTheProgramUpdatesItself) {
    // Let the state's gate start an install: the page idle and two whole seconds without activity.
    command::AppState state;
    state.update_gate.set_frontend_busy(false);
    // The extra 100 ms keeps the real clock clear of the two-second limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(state.update_gate.may_update_now(true));

    command::TaskRunner tasks;
    command::CommandContext context{state, nullptr, tasks};
    // The argument is decoded before the gate is asked.
    std::optional<nlohmann::json> bad = nlohmann::json{{"settings", 1}};
    auto bad_refused = app::save_settings_command(context, command::CommandArgs("save_settings", bad));
    std::optional<nlohmann::json> good = nlohmann::json{{"settings", nlohmann::json::object()}};
    auto refused = app::save_settings_command(context, command::CommandArgs("save_settings", good));
    // Cleared ahead of the assertions, because a failing ASSERT leaves the test at once.
    state.update_gate.clear_update_in_progress();
    ASSERT_FALSE(bad_refused);
    // The decoder's text, not the update text, shows that a bad argument is reported first even
    // while the gate is closed.
    EXPECT_TRUE(bad_refused.error().starts_with(prefix)) << bad_refused.error();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), command::update_in_progress_text);
    EXPECT_FALSE(read(settings_file()));
    // A refused save must not stay counted as running, or it would hold back later updates.
    EXPECT_EQ(state.update_gate.running_operations(), 0u);
}

} // namespace
} // namespace tavlo::settings
