// Parses absolute URLs the way web browsers do, as far as the link check needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::url {

enum class HostKind {
    // No host (non-special URLs without an authority, file URLs).
    None,
    // A domain name in its ASCII form (IDNA-mapped, Punycode, lower case).
    Domain,
    Ipv4,
    Ipv6,
    // The host of a non-special URL, kept as written.
    Opaque,
};

struct ParsedUrl {
    // Lower case, without the ":".
    std::string scheme;
    HostKind host_kind = HostKind::None;
    // The serialised host ("velsaaudio.example", "xn--caf-dma.example", "192.0.2.1", "[::1]");
    // empty for None.
    std::string host;
    // The whole URL as browsers serialise it. Computed for the special schemes other than "file"
    // (the only URLs the application hands on); empty otherwise.
    std::string href;
};

// Parses text as an absolute URL with no base: control characters and blanks at both ends are
// dropped, tabs and line ends inside are removed, the scheme is lower-cased, domains of the special
// schemes (file included) take their ASCII form by the IDNA rules, the port is
// checked and dropped when it is the scheme's default, IPv4 and IPv6 hosts are recognised and
// normalised, dot segments of the path are resolved and the characters that must be are
// percent-encoded. Nothing when the text is not an absolute URL.
[[nodiscard]] std::optional<ParsedUrl> parse_absolute_url(std::string_view input);

// A path with an optional query, to be put after a special URL's base, written as the URL parser
// writes it there: tabs and line ends removed, "\" taken as "/", the characters of the path and query
// encode sets percent-encoded ("a b" becomes "a%20b"), existing percent escapes kept and a fragment
// left out, since it never reaches the server. Dot segments stay as they are.
[[nodiscard]] std::string serialise_path_and_query(std::string_view path_and_query);

} // namespace tavlo::url
