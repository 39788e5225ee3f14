// Tests of settings validation, writing and loading with the upgrade and the import.
#include <gtest/gtest.h>

#include <functional>

#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "unit/settings/settings_profile.hpp"

namespace tavlo::settings {
namespace {

using SettingsStore = testing::SettingsProfile;

// These tests call write_settings and load_settings on a fresh profile and compare both the
// returned settings and the bytes left on disk. Together they fix the order in which loading
// looks: a settings file with schema 3 is taken as it stands, schema 2 is upgraded, and other
// content leads to the older file and then to the defaults. They also fix when loading may write,
// which is only after an upgrade or import whose result passes validation.
TEST_F(SettingsStore, ValidatesInOrderBeforeWriting) {
    struct Case {
        std::string_view name;
        std::function<void(TavloSettings&)> change;
        // Nothing here means that the write must succeed; otherwise this is the exact text of the
        // refusal.
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"defaults", [](TavloSettings&) {}, std::nullopt},
        {"schema 2", [](TavloSettings& s) { s.schema = 2; }, invalid_settings_text},
        {"language in capitals", [](TavloSettings& s) { s.language = "EN"; }, invalid_settings_text},
        {"language outside the five", [](TavloSettings& s) { s.language = "it"; }, invalid_settings_text},
        {"language with a region", [](TavloSettings& s) { s.language = "pt-BR"; }, invalid_settings_text},
        {"no format",
         [](TavloSettings& s) {
             s.install_vst3 = false;
             s.install_audio_unit = false;
         },
         invalid_settings_text},
        {"only Audio Unit",
         [](TavloSettings& s) {
             s.install_vst3 = false;
             s.install_audio_unit = true;
         },
         std::nullopt},
        {"blank custom folder switched on",
         [](TavloSettings& s) {
             s.custom_vst3_enabled = true;
             // The last three bytes are U+3000, the ideographic space, in UTF-8, so a blank test
             // limited to ASCII spaces and tabs would miss this case.
             s.custom_vst3_directory = " \t\xE3\x80\x80";
         },
         blank_custom_folder_text},
        {"validity comes before the custom folder",
         [](TavloSettings& s) {
             s.schema = 2;
             s.custom_vst3_enabled = true;
         },
         invalid_settings_text},
        {"blank custom folder switched off", [](TavloSettings& s) { s.custom_vst3_directory = "   "; },
         std::nullopt},
        {"custom folder with blanks around it",
         [](TavloSettings& s) {
             s.custom_vst3_enabled = true;
             s.custom_vst3_directory = "  /opt/vst3  ";
         },
         std::nullopt},
        {"empty content folder", [](TavloSettings& s) { s.content_directory.clear(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        // A file left by an accepted case would make the next refused case fail its check that
        // nothing was written.
        std::filesystem::remove(settings_file());
        // Each case starts from new defaults, so its outcome depends on its own change alone.
        TavloSettings settings = default_settings();
        c.change(settings);
        auto written = write_settings(settings);
        if (c.error) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error(), *c.error) << c.name;
            EXPECT_FALSE(read(settings_file())) << c.name;
        } else {
            // The error text is streamed only when the assertion fails, so error() is not called
            // on a successful result.
            ASSERT_TRUE(written) << c.name << ": " << written.error();
            // Written exactly as given: nothing trimmed or corrected.
            EXPECT_EQ(read(settings_file()), settings_to_json(settings)) << c.name;
        }
    }
}

TEST_F(SettingsStore, WriteNeedsTheDataFolderOnlyAfterValidation) {
    set_variable("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(write_settings(default_settings()).error(),
              "The local application data directory is unavailable.");
    // Now the language is wrong and the folder is unavailable at once; getting the validation text
    // shows which check comes first.
    TavloSettings invalid = default_settings();
    invalid.language = "xx";
    EXPECT_EQ(write_settings(invalid).error(), invalid_settings_text);
}

TEST_F(SettingsStore, LoadsTheDefaultsWithoutWritingWhenNothingExists) {
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    // The parent folder is checked too, because loading must not even create directories when it
    // has nothing to store.
    EXPECT_FALSE(std::filesystem::exists(settings_file().parent_path()));
}

TEST_F(SettingsStore, GivesSchemaThreeAsStoredWithoutWriting) {
    // The language "it" is one that write_settings refuses, yet loading returns it, so schema 3
    // content is not validated on reading. Keys absent here take their default values, and the
    // uneven spacing would reveal a rewrite.
    const std::string stored = R"({"language":"it","schema":3, "installVst3":false})";
    write(settings_file(), stored);
    TavloSettings expected = default_settings();
    expected.language = "it";
    expected.install_vst3 = false;
    EXPECT_EQ(load_settings(), expected);
    EXPECT_EQ(read(settings_file()), stored);
}

TEST_F(SettingsStore, UpgradesSchemaTwoWhenItIsValid) {
    write(settings_file(), R"({"language":"fr","schema":2})");
    TavloSettings expected = default_settings();
    expected.language = "fr";
    EXPECT_EQ(load_settings(), expected);
    EXPECT_EQ(read(settings_file()), settings_to_json(expected));

    // With both formats off the upgraded settings fail validation. The caller still receives them
    // with schema 3, but the file keeps its schema 2 bytes, so the next load meets the same
    // content again.
    const std::string invalid = R"({"schema":2,"installVst3":false,"installAudioUnit":false})";
    write(settings_file(), invalid);
    TavloSettings loaded = load_settings();
    EXPECT_EQ(loaded.schema, 3);
    EXPECT_FALSE(loaded.install_vst3);
    EXPECT_EQ(read(settings_file()), invalid);
}

TEST_F(SettingsStore, OtherSchemasAndUnreadableFilesFallBackToTheImport) {
    const std::string schema_four = R"({"schema":4,"language":"de"})";
    write(settings_file(), schema_four);
    EXPECT_EQ(load_settings(), default_settings());
    EXPECT_EQ(read(settings_file()), schema_four) << "no older file: left untouched";

    // The schema 4 file is still in place, and now that there is something to import it is
    // overwritten with the imported settings.
    write(legacy_file(), R"(<a><VALUE name="language" val="es"/></a>)");
    TavloSettings imported = default_settings();
    imported.language = "es";
    EXPECT_EQ(load_settings(), imported);
    EXPECT_EQ(read(settings_file()), settings_to_json(imported));

    // Once written, the settings file wins over the older file.
    write(legacy_file(), R"(<a><VALUE name="language" val="de"/></a>)");
    EXPECT_EQ(load_settings(), imported);

    // Cut-off JSON cannot be read, so the older file is consulted again. It now says "de", which
    // replaces the "es" of the first import.
    write(settings_file(), "{\"schema\":3");
    TavloSettings reimported = default_settings();
    reimported.language = "de";
    EXPECT_EQ(load_settings(), reimported);
    EXPECT_EQ(read(settings_file()), settings_to_json(reimported));
}

TEST_F(SettingsStore, ARefusedImportIsGivenButNotWritten) {
    // Both "false" and "0" must be read as off. That leaves no format to install, which validation
    // refuses, so the import is returned without being stored.
    write(legacy_file(),
          R"(<a><VALUE name="installVst3" val="false"/><VALUE name="installAudioUnit" val="0"/></a>)");
    TavloSettings loaded = load_settings();
    EXPECT_FALSE(loaded.install_vst3);
    EXPECT_FALSE(loaded.install_audio_unit);
    EXPECT_FALSE(read(settings_file()));
    // As nothing was stored, the second call imports again and must reach the same result.
    EXPECT_EQ(load_settings(), loaded);
}

TEST_F(SettingsStore, WithoutTheDataFolderEveryCallImports) {
    // The older file lies under APPDATA and stays reachable, while the result has nowhere to be
    // stored. A failed write must therefore not keep load_settings from returning the import.
    set_variable("LOCALAPPDATA", std::nullopt);
    write(legacy_file(), R"(<a><VALUE name="language" val="pt"/></a>)");
    EXPECT_EQ(load_settings().language, "pt");
    EXPECT_EQ(load_settings().language, "pt");
}

} // namespace
} // namespace tavlo::settings
