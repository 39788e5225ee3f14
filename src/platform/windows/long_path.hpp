// The extended-length form of a Windows path, which the wide file functions take as it is written.
#pragma once

#include <filesystem>
#include <string>

namespace tavlo::platform {

// "\\?\C:\..." or "\\?\UNC\server\share\..." for an absolute path, made whole first (forward
// slashes, "." and ".." resolved): the file functions then take it beyond 260 characters, and
// names appended to it with a backslash are used exactly, also one that ends in a dot or a blank
// or is a reserved device name such as "CON". A path already in that form, a device path and a
// path that cannot be made whole come back unchanged.
[[nodiscard]] std::wstring extended_length_path(const std::filesystem::path& path);

} // namespace tavlo::platform
