// A fresh application data root per test: LOCALAPPDATA points at a temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "unit/support/temp_dir.hpp"

class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LOCALAPPDATA", root().c_str(), 1); }

    void TearDown() override { ::unsetenv("LOCALAPPDATA"); }

    // The folder LOCALAPPDATA names, and the maker's folder inside it.
    [[nodiscard]] const std::filesystem::path& root() const { return m_folder.path(); }
    [[nodiscard]] std::filesystem::path data_root() const { return root() / "Velsa Audio"; }

    static void write(const std::filesystem::path& path, std::string_view bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A fatal assertion leaves only this function; the calling test goes on.
        ASSERT_TRUE(out.good()) << path;
    }

    // A file that cannot be opened reads as an empty string.
    [[nodiscard]] static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    tavlo::testing::TempDir m_folder{"tavlo-data-"};
};
