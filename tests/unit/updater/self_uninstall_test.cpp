// Recognising and choosing the application's own uninstaller among the entries of its folder.
#include <gtest/gtest.h>

#include "updater/self_uninstall.hpp"

using tavlo::updater::is_uninstaller_file_name;
using tavlo::updater::pick_uninstaller;

// Checks which file names count as an uninstaller, then which one is picked from a list of paths.
// Case and the folder part do not affect the match.
TEST(SelfUninstall, UninstallerNames) {
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"unins000.exe", true},          {"unins.exe", true},         {"UNINS001.EXE", true},
        {"/opt/tavlo/Unins9.Exe", true}, {"unins000.dat", false},     {"uninstall", false},
        {"xunins000.exe", false},        {"unins000.exe.bak", false}, {"unins\xff.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_uninstaller_file_name(c.name), c.matches) << c.name;
}

TEST(SelfUninstall, FirstByCodePointWithCaseKept) {
    // The list order does not matter: unins000 wins although it comes later.
    EXPECT_EQ(pick_uninstaller({"/d/unins001.exe", "/d/tavlo", "/d/unins000.exe", "/d/unins000.dat"}),
              std::filesystem::path("/d/unins000.exe"));
    // U (0x55) sorts before u (0x75), so the upper-case name wins despite its higher number.
    EXPECT_EQ(pick_uninstaller({"/d/unins000.exe", "/d/UNINS001.EXE"}),
              std::filesystem::path("/d/UNINS001.EXE"));
    EXPECT_EQ(pick_uninstaller({"/d/tavlo", "/d/unins000.dat"}), std::nullopt);
}
