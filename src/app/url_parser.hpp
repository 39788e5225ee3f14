// Parses absolute URLs the way web browsers do, as far as the link check needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::app {

enum class HostKind {
    // No host (non-special URLs without an authority, file URLs).
    None,
    // An ASCII domain name, lower-cased.
    Domain,
    // A domain with non-ASCII characters; its ASCII form is not computed, so it matches no domain.
    InternationalDomain,
    Ipv4,
    Ipv6,
    // The host of a non-special URL, kept as written.
    Opaque,
};

struct ParsedUrl {
    // Lower case, without the ":".
    std::string scheme;
    HostKind host_kind = HostKind::None;
    // The serialised host ("velsaaudio.example", "192.0.2.1", "[::1]"); empty for None and
    // InternationalDomain.
    std::string host;
    // The whole URL as browsers serialise it. Computed for the special schemes other than "file"
    // when the host is no international domain (the only URLs the application hands on); empty
    // otherwise.
    std::string href;
};

// Parses text as an absolute URL with no base: control characters and blanks at both ends are
// dropped, tabs and line ends inside are removed, scheme and domain are lower-cased, the port is
// checked and dropped when it is the scheme's default, IPv4 and IPv6 hosts are recognised and
// normalised, dot segments of the path are resolved and the characters that must be are
// percent-encoded. Nothing when the text is not an absolute URL.
[[nodiscard]] std::optional<ParsedUrl> parse_absolute_url(std::string_view input);

} // namespace tavlo::app
