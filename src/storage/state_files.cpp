// Atomic file replacement, JSON state files and tolerant removal.
#include "storage/state_files.hpp"

#include <fmt/format.h>

#include "platform/atomic_replace.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "storage/app_paths.hpp"

namespace tavlo::storage {

// Saves state so that a reader finds either the old file or the complete new one, and clears away
// what interrupted saves leave behind. Both JSON overloads go through one template, which encodes
// the record and hands the text to the atomic write; that creates missing parent folders before
// the platform layer replaces the file. The clean-up pass takes a file for a leftover only when
// its name form, type and age all agree.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    // Only a root or an empty path has no parent; a bare file name lies in the current folder.
    if (target.empty() || !target.has_filename())
        return failure("The destination directory is invalid.");
    std::filesystem::path parent = target.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return failure(platform::file_error("Could not create", parent, error));
    }
    return platform::replace_file_atomically(target, bytes);
}

template <typename Json> static Status write_state(const std::filesystem::path& target, const Json& record) {
    // Encoding finishes before any file is touched, so a record that cannot be encoded leaves the
    // existing target as it was.
    auto text = json::to_compact(record);
    if (!text)
        return failure(fmt::format("Could not encode state: {}", text.error()));
    return write_file_atomically(target, *text);
}

Status write_json_state_file(const std::filesystem::path& target, const json::OrderedJson& record) {
    return write_state(target, record);
}

Status write_json_state_file(const std::filesystem::path& target, const nlohmann::json& value) {
    return write_state(target, value);
}

Status remove_file_if_present(const std::filesystem::path& path) {
    if (auto error = platform::remove_file_if_present(path))
        return failure(platform::file_error("Could not remove", path, error));
    return {};
}

bool is_atomic_write_temporary_name(const std::filesystem::path& file_name) {
    // Compared in the platform's own characters, so no conversion of other names can fail.
    const auto& name = file_name.native();
    constexpr std::string_view prefix = ".tmp";
    // Without this length test the loop would also accept a bare ".tmp". ".tmpA1b2C3" has 4 + 6
    // characters and goes on to the loop.
    if (name.size() != prefix.size() + 6)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = name[i];
        bool fits = i < prefix.size()
                        ? c == static_cast<decltype(c)>(prefix[i])
                        : (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!fits)
            return false;
    }
    return true;
}

void remove_leftover_temporary_files() {
    auto root = app_data_root();
    if (!root)
        return;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& folder : {*root / "Tavlo", *root / "Archive Credentials"}) {
        std::error_code error;
        // A folder that is missing or cannot be opened sets the error, so the loop does not start
        // and the next folder follows. A failing increment likewise ends the scan of this folder
        // alone.
        std::filesystem::directory_iterator entries(folder, error);
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            const auto& entry = *entries;
            std::error_code ignored;
            // Not following links: the writer only ever makes regular files.
            if (!is_atomic_write_temporary_name(entry.path().filename()) ||
                entry.symlink_status(ignored).type() != std::filesystem::file_type::regular)
                continue;
            auto written = entry.last_write_time(ignored);
            // A file written 9 minutes ago stays, one of 10 minutes goes. An unreadable time keeps
            // the file, and so does a time in the future, whose age comes out negative.
            if (ignored || now - written < temporary_file_leftover_age)
                continue;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

} // namespace tavlo::storage
