// The credential tests' data root and a valid stored credential.
#pragma once

#include <filesystem>
#include <string_view>

#include "unit/support/data_root_test.hpp"

// The data root with the folder the credential files live in.
class CredentialDataRoot : public DataRootTest {
protected:
    [[nodiscard]] std::filesystem::path credentials_dir() const {
        return data_root() / "Archive Credentials";
    }
};

// A credential that passes validation for "velsa.talvek", in compact record form.
inline constexpr std::string_view valid_archive_json =
    R"({"schema":1,"product":"velsa.talvek","ownerId":"owner_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","keyId":"velsa-archive-backup-2026-01","key":"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210"})";
