// The bundle removal of the Linux layer, the child that runs here.
#include <gtest/gtest.h>

#include <unistd.h>

#include "installer/run_command.hpp"
#include "operation_fixture.hpp"
#include "platform/elevated_removal.hpp"

using namespace tavlo;
using namespace tavlo::installer;

// Runs the real removal commands on bundles built under a temporary data root.
// elevated_removal_command chooses between a plain shell and pkexec from the folder's permissions,
// run_command executes the result, and elevated_retry_command decides after a failure whether
// asking for elevation could help. The tests never run a pkexec command, they only inspect it. The
// permission tests need an ordinary user, so they stop early for root.
class LinuxRemoval : public TempDataRoot {};

// A path that would run commands if it were ever pasted into the script.
TEST_F(LinuxRemoval, RemovesExactlyTheBundleWhateverItsName) {
    auto folder = root() / "VST3 it's $(touch pwned) `touch pwned2` \"q\"";
    auto bundle = folder / "-Talvek; rm -rf ..'.vst3";
    write(bundle / "Contents" / "x86_64-win" / "Talvek.vst3", "plug-in");
    write(folder / "Other.vst3" / "keep", "other");

    auto command = platform::elevated_removal_command(bundle);
    EXPECT_EQ(command.arguments.back(), bundle.native());
    // The path may appear only as the last argument, never within the script text. Writing i + 1 <
    // size leaves that last one out and cannot wrap round on an empty list.
    for (size_t i = 0; i + 1 < command.arguments.size(); ++i)
        EXPECT_EQ(command.arguments[i].find("Talvek"), std::string::npos) << command.arguments[i];

    ASSERT_TRUE(run_command(command, "Windows could not remove TALVEK bundles"));
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_TRUE(std::filesystem::exists(folder / "Other.vst3" / "keep"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    // A substitution carried out by the shell would create its file in the working directory,
    // hence the relative path here.
    EXPECT_FALSE(std::filesystem::exists("pwned2"));

    // Absent bundle: nothing to do, still a success; a file with the bundle's name goes too.
    ASSERT_TRUE(run_command(platform::elevated_removal_command(bundle), "label"));
    write(bundle, "a file");
    ASSERT_TRUE(run_command(platform::elevated_removal_command(bundle), "label"));
    EXPECT_FALSE(std::filesystem::exists(bundle));
}

TEST_F(LinuxRemoval, AsksForElevationOnlyWhereTheUserMayNotWrite) {
    auto writable = root() / "VST3";
    std::filesystem::create_directories(writable);
    EXPECT_EQ(platform::elevated_removal_command(writable / "Talvek.vst3").program, "/bin/sh");
    // The parent folder does not exist, so there is nothing the user could be refused.
    EXPECT_EQ(platform::elevated_removal_command(root() / "missing" / "Talvek.vst3").program, "/bin/sh");
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is writable for root";
    // Read and execute let the user list and enter the folder, but not add or delete entries.
    std::filesystem::permissions(writable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto elevated = platform::elevated_removal_command(writable / "Talvek.vst3");
    // Restored before the expectations, so the folder can be cleaned up even if one fails. The
    // command is already built and does not change.
    std::filesystem::permissions(writable, std::filesystem::perms::owner_all);
    EXPECT_EQ(elevated.program, "pkexec");
    // The shell moves from program to first argument, and the bundle path stays last.
    EXPECT_EQ(elevated.arguments.front(), "/bin/sh");
    EXPECT_EQ(elevated.arguments.back(), (writable / "Talvek.vst3").native());
}

TEST_F(LinuxRemoval, RetriesElevatedOnlyWhatTheUserWasRefused) {
    auto bundle = root() / "VST3" / "Talvek.vst3";
    write(bundle / "Contents" / "x86_64-win" / "Talvek.vst3", "plug-in");
    const auto direct = platform::elevated_removal_command(bundle);
    ASSERT_EQ(direct.program, "/bin/sh");
    // Whatever failed, elevation cannot help with a bundle the user may remove, or with none.
    EXPECT_FALSE(platform::elevated_retry_command(direct, bundle));
    EXPECT_FALSE(platform::elevated_retry_command(direct, root() / "VST3" / "Missing.vst3"));
    if (::geteuid() == 0)
        GTEST_SKIP() << "nothing is refused to root";
    const auto contents = bundle / "Contents";
    // Locks a folder inside the bundle while its parent stays writable. The choice made from the
    // parent was therefore the plain shell, and only running it meets the refusal.
    std::filesystem::permissions(contents,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ASSERT_FALSE(run_command(direct, "label"));
    // Has to be asked while the folder is still locked: for the same command and an unlocked
    // bundle the answer above was no retry.
    auto retry = platform::elevated_retry_command(direct, bundle);
    std::filesystem::permissions(contents, std::filesystem::perms::owner_all);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->program, "pkexec");
    EXPECT_EQ(retry->arguments.front(), "/bin/sh");
    EXPECT_EQ(retry->arguments.back(), bundle.native());
    // An elevated removal that failed is not asked again.
    EXPECT_FALSE(platform::elevated_retry_command(*retry, bundle));
}
