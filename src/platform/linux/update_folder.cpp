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

// Makes the folder and the missing folders above it, each only the user's own, when the nearest
// folder that exists is a guarded one: nothing is made where it would then be refused.
bool make_guarded_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    auto existing = folder;
    std::error_code error;
    while (!std::filesystem::exists(existing, error)) {
        if (error || existing == existing.parent_path())
            return false;
        missing.push_back(existing);
        existing = existing.parent_path();
    }
    if (!guarded_folder(existing))
        return false;
    for (auto step = missing.rbegin(); step != missing.rend(); ++step)
        if (::mkdir(step->c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return true;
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

// The base folders that update folders may be in, each only when it is guarded.
std::vector<std::filesystem::path> guarded_bases() {
    std::vector<std::filesystem::path> bases;
    if (auto tmp = guarded_folder(temporary_base()))
        bases.push_back(*tmp);
    if (auto cache = cache_base())
        if (auto guarded = guarded_folder(*cache))
            bases.push_back(*guarded);
    return bases;
}

Result<std::filesystem::path> make_update_folder(const std::filesystem::path& base) {
    std::string pattern = (base / (std::string(update_folder_prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return failure(std::strerror(errno));
    return std::filesystem::path(pattern);
}

} // namespace

Result<std::filesystem::path> create_update_folder() {
    // The temporary folder first; the cache folder (made when missing) when the temporary folder is
    // shared or no folder can be made in it, as in a TMPDIR that only the system may change.
    std::optional<std::string> problem;
    if (auto tmp = guarded_folder(temporary_base())) {
        auto made = make_update_folder(*tmp);
        if (made)
            return made;
        problem = made.error();
    }
    if (auto cache = cache_base(); cache && make_guarded_folders(*cache))
        if (auto guarded = guarded_folder(*cache))
            return make_update_folder(*guarded);
    return failure(
        problem.value_or("neither the temporary folder nor the cache folder is private to this user"));
}

void remove_update_folder(const std::filesystem::path& folder) {
    // remove_all removes links themselves and never descends through them.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void remove_leftover_update_folders() {
    for (const auto& base : guarded_bases()) {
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
