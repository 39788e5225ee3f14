// The catalogue checks of a download, the download path check, status texts and the request body.
#include <gtest/gtest.h>

#include "installer/download.hpp"

using namespace tavlo;
using namespace tavlo::installer;

// Checks the download rules that need neither a source nor a disk, by calling each function with
// literal input. The size and name checks answer yes or no, whereas the path check returns the
// text to use, trimmed, or nullopt for a refusal. The status texts and the request body are
// compared character by character, so wording and key order count.
TEST(DownloadRules, InstallerSizeRange) {
    EXPECT_FALSE(is_valid_installer_size(0));
    EXPECT_TRUE(is_valid_installer_size(1));
    // The upper limit of 512 MiB is itself allowed; one byte more is refused.
    EXPECT_TRUE(is_valid_installer_size(536'870'912));
    EXPECT_FALSE(is_valid_installer_size(536'870'913));
    EXPECT_FALSE(is_valid_installer_size(UINT64_MAX));
}

TEST(DownloadRules, OnlyBareFileNamesPass) {
    struct Case {
        std::string_view name;
        bool passes;
    };
    // Backslashes and drive colons are refused on every platform, also where they are ordinary
    // file name characters. Dots are a problem only when they are the whole name, so "..exe"
    // passes. The name with a NUL needs its length of 7 spelled out: built from the literal alone,
    // the view would end at the NUL and be just "a", which passes.
    const Case cases[] = {
        {"Talvek_1.5.0_Windows.exe", true},
        {"a", true},
        {"name with blanks.exe", true},
        {"..exe", true},
        {"dir\\Talvek_1.5.0_Windows.exe", false},
        {"dir/Talvek_1.5.0_Windows.exe", false},
        {"C:Talvek_1.5.0_Windows.exe", false},
        {"C:\\Talvek_1.5.0_Windows.exe", false},
        {"\\\\server\\share\\Talvek.exe", false},
        {"Talvek_1.5.0_Windows.exe\\", false},
        {"Talvek_1.5.0_Windows.exe/", false},
        {".", false},
        {"..", false},
        {"", false},
        {"..\\..\\evil.exe", false},
        {std::string_view("a\0b.exe", 7), false},
        {"bad\xff.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_bare_installer_name(c.name), c.passes) << c.name;
}

TEST(DownloadRules, DownloadPathCheck) {
    struct Case {
        std::string_view path;
        std::optional<std::string_view> used;
    };
    // The prefix must match in case and include its closing slash, so "/downloads" and
    // "/downloadsx/x.exe" fail while "/downloads/" passes. Two dots in a row are refused anywhere,
    // even in "x..exe", where they do not lead to a parent folder.
    const Case cases[] = {
        {"/downloads/velsa.talvek/Talvek_1.5.0_Windows.exe",
         "/downloads/velsa.talvek/Talvek_1.5.0_Windows.exe"},
        {" \n\t/downloads/x.exe\r\n \u3000", "/downloads/x.exe"},
        {"/downloads/", "/downloads/"},
        {"/Downloads/x.exe", std::nullopt},
        {"downloads/x.exe", std::nullopt},
        {"/downloads", std::nullopt},
        {"/downloadsx/x.exe", std::nullopt},
        {"/downloads/../catalog", std::nullopt},
        {"/downloads/x..exe", std::nullopt},
        {"/v1/downloads/x.exe", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checked_download_path(c.path), c.used) << c.path;
}

TEST(DownloadRules, StatusTextsCarryTheStandardPhrase) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(206), "206 Partial Content");
    EXPECT_EQ(http_status_text(204), "204 No Content");
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    // A code without a standard phrase keeps its number and gets a fixed placeholder.
    EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(DownloadRules, AuthorisationBodyKeysAreSorted) {
    EXPECT_EQ(download_authorisation_body("velsa.talvek", "0b9e8a3c-1d2e-4f50-9a6b-7c8d9e0f1a2b").dump(),
              R"({"deviceId":"0b9e8a3c-1d2e-4f50-9a6b-7c8d9e0f1a2b","platform":"windows-x64",)"
              R"("product":"velsa.talvek","schema":1})");
}
