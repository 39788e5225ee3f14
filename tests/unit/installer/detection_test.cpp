// Tests of install-state detection: bundle names, the VST3 folder, the version rule and the file
// system cases that need no real plug-in file.
#include <gtest/gtest.h>

#include "installer/detection.hpp"
#include "unit/platform/script_files.hpp"

namespace tavlo::installer {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Checks detection in two stages. The first tests call the name table, the version rule and the
// folder functions directly; the DetectionOnDisk tests then build bundles under a temporary folder
// and run detect_installed_formats over them. COMMONPROGRAMFILES is the input they share, so the
// tests that depend on it hold a ScopedEnv while they call. The settings object can replace that
// folder with a custom one.
TEST(Detection, FolderNamesAreTheTableEntriesOnly) {
    EXPECT_EQ(product_folder_name("velsa.talvek"), "Talvek");
    EXPECT_EQ(product_folder_name("velsa.virdona"), "Virdona");
    EXPECT_EQ(product_folder_name("velsa.pomenta"), "POMENTA");
    EXPECT_EQ(product_folder_name("velsa.gendal"), "Gendal");
    EXPECT_EQ(product_folder_name("velsa.ruspo"), "RUSPO");
    // Near misses: other capitals, a trailing blank, a missing last letter, an unknown name and
    // nothing at all. The lookup is exact and answers nullopt, not an empty name.
    for (const char* other : {"Velsa.Talvek", "velsa.talvek ", "velsa.talve", "velsa.other", ""})
        EXPECT_EQ(product_folder_name(other), std::nullopt) << other;
}

TEST(Detection, FourPartVersionLosesOnlyAFinalZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.5.0.0", "1.5.0"},       {"1.5.0.1", "1.5.0.1"},   {"1.5", "1.5"},
        {"1.5.0.0.0", "1.5.0.0.0"}, {"1.5.0.00", "1.5.0.00"}, {"", ""},
        {"1..2.", "1..2."},         {"..0.0", "..0"},         {"1.2.3.0 ", "1.2.3.0 "},
    };
    for (const auto& [output, version] : cases)
        EXPECT_EQ(version_from_product_version(output), version) << output;
}

TEST(Detection, SystemFolderComesFromCommonProgramFilesUnchanged) {
    {
        // The blanks belong to the expected path: the environment value is not trimmed, unlike the
        // custom folder of the settings.
        ScopedEnv common("COMMONPROGRAMFILES", " /opt/common ");
        EXPECT_EQ(system_vst3_dir(), std::filesystem::path(" /opt/common ") / "VST3");
    }
    ScopedEnv unset("COMMONPROGRAMFILES", std::nullopt);
    EXPECT_EQ(system_vst3_dir(), std::filesystem::path("C:\\Program Files\\Common Files") / "VST3");
}

TEST(Detection, CustomFolderIsUsedTrimmedOnlyWhenEnabledAndNotBlank) {
    ScopedEnv common("COMMONPROGRAMFILES", "/common");
    settings::TavloSettings settings;
    // A folder is set but the flag is still off, so the common folder must win.
    settings.custom_vst3_directory = "/custom";
    EXPECT_EQ(detection_vst3_dir(settings), "/common/VST3");
    settings.custom_vst3_enabled = true;
    EXPECT_EQ(detection_vst3_dir(settings), "/custom");
    // Trimming covers Unicode blanks such as U+3000, and leaves the blank inside the name alone.
    settings.custom_vst3_directory = " \t/my plug-ins\u3000\n";
    EXPECT_EQ(detection_vst3_dir(settings), "/my plug-ins");
    // A no-break space and a newline trim to nothing, so detection falls back to the common folder
    // although the flag is still on.
    settings.custom_vst3_directory = " \u00a0\n";
    EXPECT_EQ(detection_vst3_dir(settings), "/common/VST3");
}

class DetectionOnDisk : public ::testing::Test {
protected:
    TempDir m_root;
    // Reads m_root while it is being initialised, so it has to be declared after it.
    ScopedEnv m_common{"COMMONPROGRAMFILES", m_root.path().string()};
    settings::TavloSettings m_settings;
};

TEST_F(DetectionOnDisk, NothingWithoutANameOrABundle) {
    // With this bundle on disk, the first lookup can come back empty only because of the capital
    // in its id. The ruspo id is in the table but has no bundle.
    std::filesystem::create_directories(m_root.path() / "VST3" / "Talvek.vst3");
    EXPECT_EQ(detect_installed_formats("velsa.Talvek", m_settings), DetectedInstall{});
    EXPECT_EQ(detect_installed_formats("velsa.unknown", m_settings), DetectedInstall{});
    EXPECT_EQ(detect_installed_formats("velsa.ruspo", m_settings), DetectedInstall{});
}

TEST_F(DetectionOnDisk, BundleWhoseVersionCannotBeReadStillCountsAsInstalled) {
    const DetectedInstall installed_without_version{{"VST3"}, std::nullopt};
    // A bundle folder without the plug-in file: the folder itself is queried, and has no version.
    std::filesystem::create_directories(m_root.path() / "VST3" / "Talvek.vst3" / "Contents");
    EXPECT_EQ(detect_installed_formats("velsa.talvek", m_settings), installed_without_version);
    // A plain file in place of the bundle, and a plug-in file that is no PE image.
    testing::write_file(m_root, "VST3/RUSPO.vst3", "not a bundle");
    EXPECT_EQ(detect_installed_formats("velsa.ruspo", m_settings), installed_without_version);
    // The file starts with the two PE letters and then ends, so a check of those letters alone
    // would not be enough.
    testing::write_file(m_root, "VST3/Gendal.vst3/Contents/x86_64-win/Gendal.vst3", "MZ but nothing else");
    EXPECT_EQ(detect_installed_formats("velsa.gendal", m_settings), installed_without_version);
}

TEST_F(DetectionOnDisk, LooksInTheTrimmedCustomFolder) {
    TempDir custom;
    std::filesystem::create_directories(custom.path() / "POMENTA.vst3");
    // The common folder holds no bundle and the flag is off, so the one in the custom folder must
    // not be found yet.
    EXPECT_EQ(detect_installed_formats("velsa.pomenta", m_settings), DetectedInstall{});
    m_settings.custom_vst3_enabled = true;
    // The padded text names no existing folder, so finding the bundle shows that the path was
    // trimmed before use.
    m_settings.custom_vst3_directory = "  " + custom.path().string() + "\n";
    EXPECT_EQ(detect_installed_formats("velsa.pomenta", m_settings).formats,
              std::vector<std::string>{"VST3"});
}

} // namespace
} // namespace tavlo::installer
