// Tests of the settings record's defaults, compact writer and readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/settings_json.hpp"
#include "unit/settings/settings_profile.hpp"
#include "json/exact_value.hpp"

namespace tavlo::settings {
namespace {

using SettingsJson = testing::SettingsProfile;

// Folders are joined with the platform's separator; one already at the end of the left part stays.
#ifdef _WIN32
const std::string sep = "\\";
#else
const std::string sep = "/";
#endif
// Must stay below the separator it uses: globals in one source file are initialised in the order
// of their definition.
const std::string documents_tail = "Documents" + sep + "Velsa Audio";

// Doubles backslashes and nothing else, which is enough for the folder passed in below. With the
// Windows separator, `/srv/public\Documents` becomes `/srv/public\\Documents` in the JSON text.
std::string json_escaped(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

TEST_F(SettingsJson, WritesTheDefaultsCompactlyInRecordOrder) {
    // The default content folder follows this variable, so a fixed value makes the whole text
    // predictable. Comparing all of it also pins the order of the keys and the absence of blanks.
    set_variable("PUBLIC", "/srv/public");
    EXPECT_EQ(
        settings_to_json(default_settings()),
        R"({"schema":3,"language":"en","installVst3":true,"installAudioUnit":false,"customVst3Enabled":false,)"
        R"("customVst3Directory":"","contentDirectory":")" +
            json_escaped("/srv/public" + sep + documents_tail) +
            R"(",)"
            R"("checkTavloUpdatesAutomatically":true,"downloadTavloUpdatesAutomatically":false,)"
            R"("installTavloUpdatesAutomatically":true})");
}

TEST_F(SettingsJson, DefaultContentFolderFollowsPublic) {
    struct Case {
        std::optional<std::string> public_folder;
        std::string expected;
    };
    // Without the variable the Windows public folder is used on any platform. An empty value adds
    // no separator, leaving a relative path, and the invalid byte FF becomes U+FFFD, written as EF
    // BF BD.
    const Case cases[] = {
        {std::nullopt, "C:\\Users\\Public" + sep + documents_tail},
        {"/srv/public", "/srv/public" + sep + documents_tail},
        {"/srv/public/", "/srv/public/" + documents_tail},
        {"", documents_tail},
        {"/srv/p\xff", "/srv/p\xEF\xBF\xBD" + sep + documents_tail},
    };
    for (const Case& c : cases) {
        // Set anew for each case, which also shows that the variable is read at every call and not
        // kept from the first one.
        set_variable("PUBLIC", c.public_folder);
        EXPECT_EQ(default_content_directory(), c.expected) << c.public_folder.value_or("(unset)");
        EXPECT_EQ(default_settings().content_directory, c.expected);
    }
}

TEST_F(SettingsJson, EscapesOnlyWhatJsonRequiresAndReadsBackEqual) {
    TavloSettings settings = default_settings();
    // The literal is split after `\x01` because the following `e` is a hex digit and would become
    // part of the escape.
    settings.custom_vst3_directory = "a\"b\\c\td\x01"
                                     "e\x1f/\x7f\xC3\xA9\b\f\n\r";
    settings.content_directory = "C:\\Users\\Public\\Documents";
    std::string text = settings_to_json(settings);
    EXPECT_NE(text.find(R"("customVst3Directory":"a\"b\\c\td\u0001e\u001f/)"
                        "\x7f\xC3\xA9"
                        R"(\b\f\n\r")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("contentDirectory":"C:\\Users\\Public\\Documents")"), std::string::npos) << text;
    auto read = parse_settings_json(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, settings);
}

TEST_F(SettingsJson, EveryFieldComesBackFromItsOwnText) {
    // No field at its default, so a field the writer left out would come back changed.
    const TavloSettings settings{2, "de", false, true, true, "/plug-ins", "/content", false, true, false};
    auto read = parse_settings_json(settings_to_json(settings));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, settings);
}

// Each case starts from the defaults, and its function changes just the fields that the text sets,
// so every other field is checked to have kept its default.
TEST_F(SettingsJson, ReadsFileTextsWithDefaultsForMissingFields) {
    struct Case {
        std::string text;
        std::function<void(TavloSettings&)> expect;
    };
    // An object is matched by key, an array by position in the order the writer uses: `[3,"pt"]`
    // sets schema and language and leaves the rest. An unknown key is skipped with everything
    // nested in it. Values are taken as they stand, so `EN` keeps its case, the folder its blanks
    // and an empty content folder stays empty.
    const Case cases[] = {
        {"{}", [](TavloSettings&) {}},
        {"[]", [](TavloSettings&) {}},
        {R"({"schema":3})", [](TavloSettings&) {}},
        {" \t\r\n{\"schema\" : 3 }\r\n", [](TavloSettings&) {}},
        {R"([3,"pt"])", [](TavloSettings& s) { s.language = "pt"; }},
        {R"({"language":"EN","theme":{"a":[{"b":{"c":[1,2.5,null,{}]}}]},"schema":7})",
         [](TavloSettings& s) {
             s.language = "EN";
             s.schema = 7;
         }},
        {R"({"installAudioUnit":true,"schema":0,"installVst3":false,"language":"it"})",
         [](TavloSettings& s) {
             s.install_audio_unit = true;
             s.schema = 0;
             s.install_vst3 = false;
             s.language = "it";
         }},
        {R"([2,"de",false,true,true,"  D:\\VST3 ","",false,true,false])",
         [](TavloSettings& s) {
             s.schema = 2;
             s.language = "de";
             s.install_vst3 = false;
             s.install_audio_unit = true;
             s.custom_vst3_enabled = true;
             s.custom_vst3_directory = "  D:\\VST3 ";
             s.content_directory = "";
             s.check_tavlo_updates_automatically = false;
             s.download_tavlo_updates_automatically = true;
             s.install_tavlo_updates_automatically = false;
         }},
    };
    for (const Case& c : cases) {
        TavloSettings expected = default_settings();
        c.expect(expected);
        auto read = parse_settings_json(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, expected) << c.text;
    }
}

TEST_F(SettingsJson, RefusesBadFileTexts) {
    // Schema must be written as a whole number from 0 to 255, so 256, -1, 3.0 and 3e0 all fail. A
    // byte-order mark, a vertical tab or a second value around the object is refused too. The
    // value of an unknown key must still be valid JSON, and the 10000 open brackets must end in an
    // error, not in an exhausted stack.
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF{}",
        "{} x",
        "{}{}",
        "{}\v",
        R"("settings")",
        "3",
        "null",
        R"({"language":"en","language":"de"})",
        R"({"schema":256})",
        R"({"schema":-1})",
        R"({"schema":3.0})",
        R"({"schema":3e0})",
        R"({"installVst3":"true"})",
        R"({"installVst3":1})",
        R"({"customVst3Directory":null})",
        R"({"schema":3,)",
        R"({"schema":3,})",
        R"({'schema':3})",
        R"({"theme":[1,}],"schema":3})",
        "[1,2,3,4,5,6,7,8,9,10,11]",
        std::string(10000, '['),
    };
    // The label is cut to 40 bytes to keep the long bracket case readable.
    for (const std::string& text : cases)
        EXPECT_FALSE(parse_settings_json(text)) << text.substr(0, 40);
    auto duplicate = parse_settings_json(R"({"language":"en","language":"de"})");
    ASSERT_FALSE(duplicate);
    // Just the start is compared, so the message may go on after the field name.
    EXPECT_TRUE(duplicate.error().starts_with("duplicate field `language`")) << duplicate.error();
}

// Parsed arguments as the dispatcher hands them over: objects sorted by key.
Result<TavloSettings> from_parsed(std::string_view text) {
    auto value = json::parse_exact_value(text, json::Positions::Omitted);
    // The prefix keeps a typing mistake in a test's JSON apart from an error of the readers under
    // test.
    if (!value)
        return failure("unparsable test input: " + value.error());
    return value->is_array() ? settings_from_array(*value) : settings_from_object(*value);
}

TEST_F(SettingsJson, ParsedValuesFailWithTextsWithoutPositions) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A number of the right kind but out of range is an invalid value, anything of another kind an
    // invalid type, which is why 256 and 3.0 give different texts. The messages name no field. An
    // array may hold at most ten items, one for each field; the eleventh is refused even though it
    // is null.
    const Case cases[] = {
        {R"({"schema":256})", "invalid value: integer `256`, expected u8"},
        {R"({"schema":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"schema":3.0})", "invalid type: floating point `3.0`, expected u8"},
        {R"({"schema":"3"})", "invalid type: string \"3\", expected u8"},
        {R"({"installVst3":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"installVst3":null})", "invalid type: null, expected a boolean"},
        {R"({"installVst3":[]})", "invalid type: sequence, expected a boolean"},
        {R"({"customVst3Directory":null})", "invalid type: null, expected a string"},
        {R"({"language":5})", "invalid type: integer `5`, expected a string"},
        {R"({"language":{}})", "invalid type: map, expected a string"},
        {R"({"language":false})", "invalid type: boolean `false`, expected a string"},
        // Keys are taken in ascending byte order: installVst3 comes before schema.
        {R"({"schema":999,"installVst3":1})", "invalid type: integer `1`, expected a boolean"},
        {R"([3,"en",true,false,false,"","",true,false,true,null])",
         "invalid length 11, expected fewer elements in array"},
        {R"([3,true])", "invalid type: boolean `true`, expected a string"},
    };
    for (const Case& c : cases) {
        auto read = from_parsed(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

// Parsed values follow the rules of the file reader: missing fields keep their defaults, arrays go
// by position and unknown keys are ignored.
TEST_F(SettingsJson, ParsedValuesReadLikeTheFile) {
    auto empty = from_parsed("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, default_settings());
    auto array = from_parsed(R"([3,"pt"])");
    ASSERT_TRUE(array);
    TavloSettings expected = default_settings();
    expected.language = "pt";
    EXPECT_EQ(*array, expected);
    auto with_extra = from_parsed(R"({"theme":"dark","customVst3Enabled":true,"customVst3Directory":" x "})");
    ASSERT_TRUE(with_extra);
    EXPECT_TRUE(with_extra->custom_vst3_enabled);
    // Blanks around the folder are kept here, unlike in the import of the older file, which trims
    // them.
    EXPECT_EQ(with_extra->custom_vst3_directory, " x ");
}

} // namespace
} // namespace tavlo::settings
