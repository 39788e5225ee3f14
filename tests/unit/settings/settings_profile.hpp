// A throw-away profile for the settings tests: LOCALAPPDATA, APPDATA and PUBLIC point into a
// temporary folder for the lifetime of one test and are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unit/support/temp_dir.hpp"

namespace tavlo::settings::testing {

class SettingsProfile : public ::testing::Test {
protected:
    void SetUp() override {
        set_variable("LOCALAPPDATA", (root() / "Local").string());
        set_variable("APPDATA", (root() / "Roaming").string());
        set_variable("PUBLIC", (root() / "Public").string());
    }

    void TearDown() override {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

    // Sets (or, given nothing, unsets) a variable until the end of the test.
    void set_variable(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        // The value is copied before the variable changes, since a later setenv may invalidate the
        // pointer from getenv.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    // The temporary folder that holds the three profile folders.
    [[nodiscard]] const std::filesystem::path& root() const { return m_folder.path(); }

    [[nodiscard]] std::filesystem::path settings_file() const {
        return root() / "Local" / "Velsa Audio" / "Tavlo" / "settings.v2.json";
    }
    [[nodiscard]] std::filesystem::path legacy_file() const {
        return root() / "Roaming" / "Velsa Audio" / "Velsa Tavlo" / "Velsa Tavlo.settings";
    }
    [[nodiscard]] std::string public_content_folder() const {
        return (root() / "Public" / "Documents" / "Velsa Audio").string();
    }

    static void write(const std::filesystem::path& path, std::string_view bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed assertion here leaves only this function, not the calling test.
        ASSERT_TRUE(out.good());
    }

    // The file's bytes, or nothing when it does not exist.
    static std::optional<std::string> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    tavlo::testing::TempDir m_folder{"tavlo-settings-"};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace tavlo::settings::testing
