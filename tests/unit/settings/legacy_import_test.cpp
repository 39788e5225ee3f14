// Tests of the import of the older settings file: flags, language, folders and the file itself.
#include <gtest/gtest.h>

#include "settings/legacy_import.hpp"
#include "settings/settings_json.hpp"
#include "unit/settings/settings_profile.hpp"

namespace tavlo::settings {
namespace {

using LegacyImport = testing::SettingsProfile;

// Checks how the values of the older settings file turn into the current settings record. Flags
// and language tags are tested one by one, then a whole map of values is converted, and last a
// file on disk is imported. Values that are missing or blank leave the record's defaults in place.
// The tests built on the settings profile control the environment variables and the older file
// that the import depends on.
TEST(LegacyFlag, AcceptsOnlyOneAndTrueInAnyCase) {
    const LegacyValues values = {{"one", "1"},         {"upper", "TRUE"}, {"mixed", "tRuE"}, {"padded", " 1"},
                                 {"padded2", "true "}, {"yes", "yes"},    {"zero", "0"},     {"empty", ""},
                                 {"false", "false"},   {"truer", "truee"}};
    struct Case {
        std::string_view name;
        bool default_value;
        bool expected;
    };
    // The default counts just for a missing name. Every name that is present has a default
    // opposite to the expected result, so falling back to it would show.
    const Case cases[] = {
        {"missing", true, true}, {"missing", false, false}, {"one", false, true},     {"upper", false, true},
        {"mixed", false, true},  {"padded", true, false},   {"padded2", true, false}, {"yes", true, false},
        {"zero", true, false},   {"empty", true, false},    {"false", true, false},   {"truer", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(legacy_flag(values, c.name, c.default_value), c.expected) << c.name;
}

TEST(LegacyLanguage, KeepsTheSupportedPrimarySubtag) {
    struct Case {
        std::optional<std::string_view> value;
        std::string_view expected;
    };
    // Outer blanks go first, including U+00A0 and U+3000, then the text is cut at the first `-` or
    // `_` and compared without regard to case: `  DE-at` gives `DE`, then `de`. An empty or
    // unsupported subtag, as in `-en` or `zh`, gives `en`.
    const Case cases[] = {
        {std::nullopt, "en"},
        {"pt_BR", "pt"},
        {"  DE-at \t", "de"},
        {"Fr", "fr"},
        {"es-419", "es"},
        {"zh", "en"},
        {"e", "en"},
        {"-en", "en"},
        {"", "en"},
        {"en_US_x", "en"},
        {"\xC2\xA0pt\xE3\x80\x80", "pt"},
        {"FR_", "fr"},
        {"d e", "en"},
        {"\xC3\x89S", "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalise_language(c.value), c.expected) << c.value.value_or("(none)");
}

TEST_F(LegacyImport, MapsTheOlderNamesOntoTheRecord) {
    const LegacyValues values = {
        {"installVst3", "TRUE"},
        {"installAudioUnit", "yes"},
        {"customVst3Enabled", " 1"},
        {"customVst3Directory", " \t/opt/vst3 \xE2\x80\x83"},
        {"contentDirectory", "   "},
        {"autoDownloadUpdates", "1"},
        {"language", "pt_BR"},
        {"installTavloUpdatesAutomatically", "0"},
        {"schema", "7"},
    };
    // Starting from the defaults shows which names are ignored: `installTavloUpdatesAutomatically`
    // and `schema` are in the input, yet the record keeps true and 3. The flags `yes` and ` 1`
    // count as false, and the custom folder loses its outer blanks, U+2003 among them.
    TavloSettings expected = default_settings();
    expected.install_vst3 = true;
    expected.install_audio_unit = false;
    expected.custom_vst3_enabled = false;
    expected.custom_vst3_directory = "/opt/vst3";
    expected.download_tavlo_updates_automatically = true;
    expected.language = "pt";
    EXPECT_EQ(settings_from_legacy_values(values), expected);
    // A content folder made of blanks alone counts as not given.
    EXPECT_EQ(expected.content_directory, public_content_folder());

    TavloSettings with_content = settings_from_legacy_values({{"contentDirectory", " /data/content "}});
    EXPECT_EQ(with_content.content_directory, "/data/content");
    EXPECT_EQ(settings_from_legacy_values({}), default_settings());
}

TEST_F(LegacyImport, ReadsOnlyAReadableUtf8File) {
    EXPECT_FALSE(import_legacy_settings()) << "no older file";

    write(legacy_file(), R"(<a><VALUE name="autoCheckUpdates" val="false"/></a>)");
    // Update checks are on by default, so a false here can only come from the file.
    auto imported = import_legacy_settings();
    ASSERT_TRUE(imported);
    EXPECT_FALSE(imported->check_tavlo_updates_automatically);

    // The same text in UTF-16 is not UTF-8 and is not read.
    write(legacy_file(), std::string("\xFF\xFE<\0a\0>\0", 8));
    EXPECT_FALSE(import_legacy_settings());

    // An empty file is read as one without entries and gives the defaults, whereas a missing file
    // gives no result.
    write(legacy_file(), "");
    EXPECT_EQ(import_legacy_settings(), default_settings());

    // The older file's path depends on this variable; without it there is no path and so no
    // import.
    set_variable("APPDATA", std::nullopt);
    EXPECT_FALSE(legacy_settings_path());
    EXPECT_FALSE(import_legacy_settings());
}

} // namespace
} // namespace tavlo::settings
