// The installer's command line, the extension rule and the VST3 folder of installs and uninstalls.
#include <gtest/gtest.h>

#include <cstdlib>

#include "installer/install_product.hpp"

using namespace tavlo;
using namespace tavlo::installer;

// Checks the helpers that settle how and where an installer runs, without starting a process. The
// extension rule answers yes or no, installer_command returns a description of the child, and
// operation_vst3_dir gives a folder or an error text. The folder test takes one settings object
// and COMMONPROGRAMFILES through several states, so each of its steps builds on those before it.
TEST(InstallRules, ExtensionMustBeLowerCaseExe) {
    struct Case {
        std::string_view name;
        bool executable;
    };
    // A leading dot alone starts no extension, so ".exe" has none, while "..exe" has ".exe". A
    // trailing blank is part of the extension and spoils the match.
    const Case cases[] = {
        {"Talvek_1.5.0_Windows.exe", true},
        {"Talvek.EXE", false},
        {"Talvek.Exe", false},
        {"Talvek.exe.zip", false},
        {"Talvek", false},
        {".exe", false},
        {"..exe", true},
        {"Talvek.", false},
        {"Talvek.exe ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_exe_extension(std::filesystem::path("/d") / c.name), c.executable) << c.name;
}

TEST(InstallRules, InstallerGetsSixArgumentsAndNoInput) {
    auto command = installer_command("/data/Downloads/Talvek_1.5.0_Windows.exe", "/opt/Common Files/VST3");
    EXPECT_EQ(command.program, "/data/Downloads/Talvek_1.5.0_Windows.exe");
    // The folder contains a blank but stays one argument without quotes; adding them here would
    // make them part of the path.
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                        "/COMPONENTS=plugin", "/ALLUSERS", "/DIR=/opt/Common Files/VST3"}));
    EXPECT_EQ(command.creation_flags, 0u);
    EXPECT_EQ(command.input, platform::ChildInput::Empty);
}

TEST(InstallRules, Vst3FolderOfOperations) {
    ::setenv("COMMONPROGRAMFILES", "/srv/Common Files", 1);
    settings::TavloSettings settings;
    EXPECT_EQ(operation_vst3_dir(settings), std::filesystem::path("/srv/Common Files/VST3"));

    // The flag is still off, so the custom folder has no effect.
    settings.custom_vst3_directory = "/ignored";
    EXPECT_EQ(operation_vst3_dir(settings), std::filesystem::path("/srv/Common Files/VST3"));

    settings.custom_vst3_enabled = true;
    // The outer blanks go, U+3000 included, while the one inside "My VST3" stays.
    settings.custom_vst3_directory = " \t/home/me/My VST3\u3000\n";
    EXPECT_EQ(operation_vst3_dir(settings), std::filesystem::path("/home/me/My VST3"));

    // Enabled but blank: the folder detection looks in.
    settings.custom_vst3_directory = " \u2003 ";
    EXPECT_EQ(operation_vst3_dir(settings), std::filesystem::path("/srv/Common Files/VST3"));

    // Never a folder relative to wherever the process happens to run.
    settings.custom_vst3_directory = "plugins/VST3";
    auto relative = operation_vst3_dir(settings);
    // An error, not a quiet fall back to the common folder: only a blank entry does that.
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "The VST3 folder plugins/VST3 is not an absolute path.");

    // Takes the relative custom folder out of play, so the failure below comes from the variable
    // alone, which is set but empty.
    settings.custom_vst3_enabled = false;
    ::setenv("COMMONPROGRAMFILES", "", 1);
    EXPECT_FALSE(operation_vst3_dir(settings));
    ::unsetenv("COMMONPROGRAMFILES");
}
