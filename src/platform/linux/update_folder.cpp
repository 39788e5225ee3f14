// Update download folders on Linux: a 0700 folder made by mkdtemp in a base folder that nobody but
// the user and the system can change, so no other user can put a program of their own in its place.
#include "platform/update_folder.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/environment.hpp"

namespace tavlo::platform {

namespace {

// The folder of cached files under the user's cache folder, used when the temporary folder is shared.
constexpr const char* cache_subfolder = "velsa-tavlo-updates";

// Only the user or the system owns it, and no one else can add, rename or remove its entries
// (not writable by group or others, or sticky, which keeps others' entries out of reach).
bool is_guarded(const struct stat& info) {
    const bool owner_ok = info.st_uid == ::geteuid() || info.st_uid == 0;
    const bool writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISDIR(info.st_mode) && owner_ok && (!writable_by_others || (info.st_mode & S_ISVTX));
}

// The folder with its links resolved, when it and every folder above it are guarded.
std::optional<std::filesystem::path> guarded_folder(const std::filesystem::path& folder) {
    std::error_code error;
    const auto real = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    for (auto step = real;; step = step.parent_path()) {
        struct stat info {};
        if (::lstat(step.c_str(), &info) != 0 || !is_guarded(info))
            return std::nullopt;
        if (step == step.root_path())
            return real;
    }
}

std::filesystem::path temporary_base() {
    const auto tmp = get_env("TMPDIR");
    return (tmp && tmp->starts_with('/')) ? std::filesystem::path(*tmp) : std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> cache_base() {
    if (auto cache = get_env("XDG_CACHE_HOME"); cache && cache->starts_with('/'))
        return std::filesystem::path(*cache) / cache_subfolder;
    if (auto home = get_env("HOME"); home && home->starts_with('/'))
        return std::filesystem::path(*home) / ".cache" / cache_subfolder;
    return std::nullopt;
}

// A name as mkdtemp makes it from the prefix and six letters or digits, so that other folders that
// merely begin with the prefix are left alone.
bool is_update_folder_name(const std::string& name) {
    if (!name.starts_with(update_folder_prefix) || name.size() != update_folder_prefix.size() + 6)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(update_folder_prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The base folders in the order they are tried, each only when it is guarded. The cache folder is
// made only for a new download, and only when the temporary folder cannot be used.
std::vector<std::filesystem::path> guarded_bases(bool for_new_folder) {
    std::vector<std::filesystem::path> bases;
    if (auto tmp = guarded_folder(temporary_base()))
        bases.push_back(*tmp);
    auto cache = cache_base();
    if (!cache || (for_new_folder && !bases.empty()))
        return bases;
    if (for_new_folder) {
        std::error_code ignored;
        std::filesystem::create_directories(cache->parent_path(), ignored);
        if (::mkdir(cache->c_str(), 0700) != 0 && errno != EEXIST)
            return bases;
    }
    if (auto guarded = guarded_folder(*cache))
        bases.push_back(*guarded);
    return bases;
}

} // namespace

Result<std::filesystem::path> create_update_folder() {
    const auto bases = guarded_bases(true);
    if (bases.empty())
        return failure("neither the temporary folder nor the cache folder is private to this user");
    std::string pattern = (bases.front() / (std::string(update_folder_prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return failure(std::strerror(errno));
    return std::filesystem::path(pattern);
}

void remove_update_folder(const std::filesystem::path& folder) {
    // remove_all removes links themselves and never descends through them.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void remove_leftover_update_folders() {
    for (const auto& base : guarded_bases(false)) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
            if (!is_update_folder_name(entry.path().filename().string()))
                continue;
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                info.st_uid == ::geteuid())
                remove_update_folder(entry.path());
        }
    }
}

Status make_runnable(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), 0700) != 0)
        return failure(std::strerror(errno));
    return {};
}

} // namespace tavlo::platform
