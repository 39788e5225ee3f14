// The update feed: an RSS document whose items describe releases of the application, each with an
// enclosure naming the installer's address, its length, its version and its Ed25519 signature.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::update_library {

struct FeedRelease {
    std::string version;
    std::string url;
    std::uint64_t length = 0;
    std::string signature; // standard base64 of the 64-byte signature
    std::string installer_arguments;
};

// The newest release of the feed for this platform whose version is above `build_version`; none when
// the feed offers nothing newer. An error text when the document is not a well-formed feed or an item
// for this platform lacks its address, version, length or signature.
[[nodiscard]] std::expected<std::optional<FeedRelease>, std::string>
newest_release(std::string_view document, std::string_view build_version);

} // namespace tavlo::update_library
