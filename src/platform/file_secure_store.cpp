// Development builds only: a secure store of one file per entry, holding the raw bytes.
#ifdef TAVLO_DEV_OVERRIDES

#include <fmt/format.h>

#include "platform/atomic_replace.hpp"
#include "platform/error_text.hpp"
#include "platform/path_utf8.hpp"
#include "platform/regular_file.hpp"
#include "platform/secure_store.hpp"
#include "platform/system_error.hpp"

namespace tavlo::platform {

namespace {

// Entries hold identifiers and credentials of a few hundred bytes.
constexpr std::size_t max_entry_bytes = std::size_t{1} << 20;

// Entry names become file names, so only plain names are accepted: no separators, no "..", and no
// leading dot that could meet the temporary files of the atomic write.
bool is_plain_entry_name(std::string_view entry) {
    if (entry.empty() || entry.front() == '.')
        return false;
    for (char c : entry) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

class FileSecureStore final : public SecureStore {
public:
    explicit FileSecureStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    Result<std::optional<SecureBytes>> read(std::string_view entry) override {
        auto path = entry_path(entry);
        if (!path)
            return failure(path.error());
        auto content = read_regular_file(*path, max_entry_bytes);
        if (!content) {
            if (content.error() == std::errc::no_such_file_or_directory)
                return std::optional<SecureBytes>{};
            return failure(platform::file_error("Could not read", *path, content.error()));
        }
        std::optional<SecureBytes> bytes{SecureBytes(std::string_view(*content))};
        zero_memory(content->data(), content->size());
        return bytes;
    }

    Status write(std::string_view entry, std::span<const std::uint8_t> bytes) override {
        auto path = entry_path(entry);
        if (!path)
            return failure(path.error());
        if (auto folder = ensure_folder(); !folder)
            return folder;
        return replace_file_atomically(*path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

    Status remove(std::string_view entry) override {
        auto path = entry_path(entry);
        if (!path)
            return failure(path.error());
        std::error_code error;
        std::filesystem::remove(*path, error);
        if (error && !is_not_found(error))
            return failure(platform::file_error("Could not remove", *path, error));
        return {};
    }

private:
    Result<std::filesystem::path> entry_path(std::string_view entry) const {
        if (!is_plain_entry_name(entry))
            return failure(fmt::format("the entry name \"{}\" cannot be a file name", entry));
        return m_folder / std::string(entry);
    }

    // The folder is created for the owner alone, as it holds secrets in the clear.
    Status ensure_folder() const {
        std::error_code error;
        if (m_folder.has_parent_path())
            std::filesystem::create_directories(m_folder.parent_path(), error);
        if (error)
            return failure(platform::file_error("Could not create", m_folder.parent_path(), error));
        if (std::filesystem::create_directory(m_folder, error))
            std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        if (error)
            return failure(platform::file_error("Could not create", m_folder, error));
        return {};
    }

    std::filesystem::path m_folder;
};

} // namespace

Result<std::shared_ptr<SecureStore>> open_file_secure_store(const std::string& folder) {
    return std::make_shared<FileSecureStore>(platform::path_from_utf8(folder));
}

} // namespace tavlo::platform

#endif
