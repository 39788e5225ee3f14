// Reading, writing and removing single files with the safety rules of each platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavlo::platform {

// Deletes a file. A path whose metadata cannot be read counts as already removed (no error); a
// folder is not deleted and gives an error.
[[nodiscard]] std::error_code remove_file_if_present(const std::filesystem::path& path);

// Deletes a folder with everything in it. Nothing at the path is no error; anything but a folder or
// a link there is not deleted and gives not_a_directory. A symbolic link (Windows: any reparse point,
// such as a junction or a directory link) at the path or inside the folder is removed itself, never
// followed, so nothing outside the folder is deleted.
[[nodiscard]] std::error_code remove_folder_tree(const std::filesystem::path& folder);

// A file written from its start by this process alone; closed when dropped.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the file, or truncates the one that is there, readable by its owner alone and
    // deletable while open. A symbolic link (Windows: any reparse point) in its place is never
    // followed: the open fails, so no other file can be truncated through it.
    [[nodiscard]] std::error_code create(const std::filesystem::path& path);
    [[nodiscard]] bool is_open() const { return m_handle != invalid; }
    // Writes all bytes; a write that takes no byte is an error too.
    [[nodiscard]] std::error_code write_all(std::string_view bytes);
    // Closes the file; the error reports a write the system could not carry out.
    [[nodiscard]] std::error_code close();

private:
    static constexpr std::intptr_t invalid = -1;
    std::intptr_t m_handle = invalid;
};

} // namespace tavlo::platform
