// A fresh application data root per test: LOCALAPPDATA points at a temporary folder removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-cred-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_local = pattern;
        ::setenv("LOCALAPPDATA", m_local.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("LOCALAPPDATA");
        std::error_code ignored;
        std::filesystem::remove_all(m_local, ignored);
    }

    [[nodiscard]] std::filesystem::path credentials_dir() const {
        return m_local / "Velsa Audio" / "Archive Credentials";
    }

    [[nodiscard]] std::filesystem::path data_root() const { return m_local / "Velsa Audio"; }

    void write(const std::filesystem::path& path, std::string_view bytes) const {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    [[nodiscard]] static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path m_local;
};

// A credential that passes validation for "velsa.talvek", in compact record form.
inline constexpr std::string_view valid_archive_json =
    R"({"schema":1,"product":"velsa.talvek","ownerId":"owner_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","keyId":"velsa-archive-backup-2026-01","key":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"})";
