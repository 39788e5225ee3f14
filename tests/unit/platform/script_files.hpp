// Test helpers: files and shell scripts written into a test's temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "unit/storage/storage_test_support.hpp"

namespace tavlo::testing {

// Writes files and executable shell scripts below a test's temporary folder and returns their full
// paths; scripts get a shebang line and go through the plain file writer, which creates missing
// parent folders and replaces an existing file.
inline std::filesystem::path write_file(const TempDir& dir, const std::filesystem::path& relative,
                                        const std::string& content) {
    const auto file = dir.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

inline std::filesystem::path write_script(const TempDir& dir, const std::string& name,
                                          const std::string& body,
                                          std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    const auto file = write_file(dir, name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, perms);
    return file;
}

} // namespace tavlo::testing
